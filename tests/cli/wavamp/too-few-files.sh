# A command line that names too few files: the unit layer says which unit
# the command line left without a file, and prints the usage line.
genfour f.rec > /dev/null
wavamp 2>&1; echo "status $?"
wavamp f.rec 2>&1; echo "status $?"
