# No order to find: an empty file (no record, status 0), and 8 bytes whose
# first length field fits neither order (read in the host's, status 1).
: > empty.rec
recdump empty.rec; echo "status $?"
printf 'abcdefgh' > junk.rec
recdump junk.rec 2>&1; echo "status $?"
