#!/bin/sh
# Every manual page docs/man/*.1 without a roff warning (groff with all
# warnings on, formatting for a terminal and printing nothing else), and
# listing every other page under SEE ALSO.
#   check_man.sh SOURCE_DIR
set -u
src=$1
if ! command -v groff > /dev/null 2>&1; then
  echo "check_man: groff not found (Debian package groff-base; make deps installs it)"
  exit 1
fi
status=0
n=0
for page in "$src"/docs/man/*.1; do
  [ -f "$page" ] || continue
  n=$((n + 1))
  out=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "$page:"
    echo "$out"
    status=1
  fi
done
[ $n -gt 0 ] || { echo "check_man: no page in $src/docs/man"; exit 1; }
# The pages of the family point to each other: each one's SEE ALSO lists
# every other page.
for page in "$src"/docs/man/*.1; do
  see=$(sed -n '/^\.SH SEE ALSO/,/^\.SH /p' "$page")
  for other in "$src"/docs/man/*.1; do
    [ "$other" = "$page" ] && continue
    name=$(basename "$other" .1)
    if ! printf '%s\n' "$see" | grep -q "^\.BR $name (1)"; then
      echo "$page: SEE ALSO does not list $name(1)"
      status=1
    fi
  done
done
echo "check_man: $n pages checked"
exit $status
