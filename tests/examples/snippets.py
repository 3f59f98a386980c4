"""Writes the code blocks of docs/record-format.md section 10 as programs.

    snippets.py RECORD_FORMAT_MD DIR

DIR/snippet1.py, DIR/snippet2.py (numpy, scipy) and DIR/snippet.f90 (the
gfortran fragment inside a program, with its word function), so that the
test runs what the page shows.
"""
import re
import sys

text = open(sys.argv[1]).read().split("## 10.")[1]
out = sys.argv[2]
for i, block in enumerate(re.findall(r"```python\n(.*?)```", text, re.S), 1):
    open("%s/snippet%d.py" % (out, i), "w").write(block)
(fragment,) = re.findall(r"```fortran\n(.*?)```", text, re.S)
decl, body = fragment.split("open (", 1)
open(out + "/snippet.f90", "w").write(
    "program snippet\n  implicit none\n" + decl + "open (" + body + "contains\n"
    "  function word(v) result(s)\n    integer(8), intent(in) :: v\n"
    "    character(len=4) :: s\n    integer :: i\n    do i = 1, 4\n"
    "      s(i:i) = achar(int(ibits(v, 8*(8 - i), 8)))\n    end do\n"
    "  end function word\nend program snippet\n")
