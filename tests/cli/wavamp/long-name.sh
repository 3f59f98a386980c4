# A file name of 128 characters or more: the file is opened under its first
# 128 characters, then the warning, a line naming the argument and its
# length, and code -7 of JCLPNT (status 134). Two such names that share
# their first 128 characters are refused for their length too, not as one
# file named twice.
genfour f.rec lm=1 nlat=2 nlev=1 sets=1
long=$(printf 'x%.0s' $(seq 1 130))
wavamp f.rec "$long" 2>&1
echo "status $?"
ls | sed 's/x\{128\}/<128 x>/'
rm -f x*
wavamp "${long}1" "${long}2" 2>&1 | sed 's/x\{128\}/<128 x>/'
ls | sed 's/x\{128\}/<128 x>/'
