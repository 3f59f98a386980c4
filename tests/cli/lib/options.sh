# Options are never file names: an argument that begins with "-", wherever
# it stands, and a name after "output=" or "input=" that begins with "-",
# is refused before any file is opened or created (status 2, the
# usage line); --help and --version are answered wherever they stand, with
# nothing opened. The files keep their bytes, inode and mode, and no file
# named after an option appears.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
wavamp four.rec zonl.rec > /dev/null
chmod 640 zonl.rec
stat -c '%n %i %a' four.rec zonl.rec > inodes.then
cksum four.rec zonl.rec
for args in "-v four.rec zonl.rec" "four.rec -o zonl.rec" "four.rec zonl.rec -" \
  "four.rec zonl.rec --listing=log" "four.rec zonl.rec output=-v" "four.rec input=--cards"; do
  echo "== wavamp $args"
  wavamp $args 2>&1
  echo "status $?"
done
for args in "--help four.rec" "four.rec zonl.rec --help" "in out -h" "in out --version"; do
  echo "== wavamp $args"
  wavamp $args > answer.txt 2>&1
  echo "status $?"
  head -n 1 answer.txt
done
rm answer.txt
cksum four.rec zonl.rec
stat -c '%n %i %a' four.rec zonl.rec | cmp -s inodes.then - && echo "inodes and modes as before"
ls
