# Helpers for the command-line cases (sourced before each case).

# unhex FILE...: writes the bytes given as hex digits in the files (blanks
# and line breaks ignored, "#" to the end of a line a comment).
unhex() {
  { sed -e 's/#.*//' "$@" | tr -cd '0-9a-fA-F' | fold -w 2; echo; } | while read -r h; do
    [ -n "$h" ] && printf "\\$(printf '%03o' "0x$h")"
  done
  return 0
}
