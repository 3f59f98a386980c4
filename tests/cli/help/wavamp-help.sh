# --help prints the usage and help, opens and creates nothing.
wavamp --help && ls -A
