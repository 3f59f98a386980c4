# A file name of 128 characters or more: the file is opened under its first
# 128 characters, then the warning and code -7 of JCLPNT (status 134).
genfour f.rec lm=1 nlat=2 nlev=1 sets=1
long=$(printf 'x%.0s' $(seq 1 130))
wavamp f.rec "$long"
echo "status $?"
ls | sed 's/x\{128\}/<128 x>/'
