# nc2four --help prints the usage and help, opening and creating nothing.
nc2four --help && ls -A
