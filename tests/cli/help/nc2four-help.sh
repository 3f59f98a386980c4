# nc2four --help prints the usage and help, opening and creating nothing.
# needs: nc2four
nc2four --help && ls -A
