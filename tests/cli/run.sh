#!/bin/sh
# Command-line cases: each tests/cli/GROUP/NAME.sh is a short shell script
# run by sh in a fresh empty directory; its standard output, standard error
# and exit status must equal NAME.sh.stdout, NAME.sh.stderr and NAME.sh.exit
# exactly (a missing .stdout or .stderr means empty, a missing .exit 0).
#
#   sh tests/cli/run.sh BINDIR [--update] [CASE...]
#
# CASE is a path to a case file or a part of its name (wavamp/, recdump/sel);
# none runs every case. --update writes the expected files from what the
# cases do now (read the diff before committing it).
#
# What a case finds: the programs of BINDIR first on PATH (call them by name,
# so that listings echo "wavamp(...)"), GFORTRAN_CONVERT_UNIT unset (WAVAMP_ISA
# is passed on, so that the baseline rerun of the suite runs these too), LC_ALL=C,
# no core files, $CLI_DATA the folder tests/cli/data, and the shell function
# `unhex FILE.hex` from tests/cli/lib.sh (bytes from hex text, # comments).
#
# A case needs the program its group is named for (every group but help/ and
# lib/) and those its "# needs: PROG..." line names; where one is not in
# BINDIR (a tool whose packages were not found), the case is skipped and the
# last line says why. Exit status 0 when every case run passed and one did,
# 77 when every case was skipped, 1 otherwise.
set -u
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: sh $0 BINDIR [--update] [CASE...]" >&2; exit 2; }
bin=$(cd "$1" && pwd) || exit 2
shift
update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi

cases=$(cd "$here" && find . -mindepth 2 -name '*.sh' | sed 's|^\./||' | LC_ALL=C sort)
if [ $# -gt 0 ]; then
  picked=""
  for want in "$@"; do
    want=${want#"$here"/}
    want=${want#tests/cli/}
    picked="$picked $(printf '%s\n' $cases | grep -F -- "$want")"
  done
  cases=$picked
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
skipped=0
not_built=""
# The programs case $1 needs that BINDIR lacks, one line.
missing_for() {
  group=${1%%/*}
  needs=$(sed -n 's/^# needs: *//p' "$here/$1")
  case $group in help | lib) ;; *) needs="$group $needs" ;; esac
  out=""
  for p in $needs; do [ -x "$bin/$p" ] || out="$out $p"; done
  echo $out
}
for c in $cases; do
  absent=$(missing_for "$c")
  if [ -n "$absent" ]; then
    skipped=$((skipped + 1))
    [ $update -eq 1 ] && echo "not updated $c: not built:$(printf ' %s' $absent)"
    for p in $absent; do
      case " $not_built " in *" $p "*) ;; *) not_built="$not_built $p" ;; esac
    done
    continue
  fi
  dir="$work/run"
  rm -rf "$dir" && mkdir -p "$dir"
  (
    cd "$dir" || exit 99
    ulimit -c 0
    unset GFORTRAN_CONVERT_UNIT
    PATH="$bin:/usr/bin:/bin" LC_ALL=C CLI_DATA="$here/data" \
      exec sh -c '. "$1"; . "$2"' case "$here/lib.sh" "$here/$c" \
      > "$work/stdout" 2> "$work/stderr" < /dev/null
  )
  echo $? > "$work/exit"
  if [ $update -eq 1 ]; then
    for s in stdout stderr; do
      if [ -s "$work/$s" ]; then cp "$work/$s" "$here/$c.$s"; else rm -f "$here/$c.$s"; fi
    done
    if [ "$(cat "$work/exit")" = 0 ]; then rm -f "$here/$c.exit"; else cp "$work/exit" "$here/$c.exit"; fi
    echo "updated $c"
    continue
  fi
  ok=1
  for s in stdout stderr exit; do
    if [ -f "$here/$c.$s" ]; then
      cp "$here/$c.$s" "$work/want.$s"
    elif [ $s = exit ]; then
      echo 0 > "$work/want.$s"
    else
      : > "$work/want.$s"
    fi
    if ! cmp -s "$work/want.$s" "$work/$s"; then
      [ $ok -eq 1 ] && echo "FAIL $c"
      ok=0
      diff -u --label "expected $s" --label "actual $s" "$work/want.$s" "$work/$s" | head -40
    fi
  done
  if [ $ok -eq 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
[ $update -eq 1 ] && exit 0
if [ $skipped -gt 0 ]; then
  echo "cli: $passed passed, $failed failed, $skipped skipped: not built:$not_built" \
    "(cmake's configure output names the missing packages; make deps installs them)"
else
  echo "cli: $passed passed, $failed failed"
fi
[ $failed -gt 0 ] && exit 1
[ $passed -gt 0 ] && exit 0
[ $skipped -gt 0 ] && exit 77
exit 1
