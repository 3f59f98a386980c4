# fourstat --help prints the usage and help, opening and creating nothing.
fourstat --help && ls -A
