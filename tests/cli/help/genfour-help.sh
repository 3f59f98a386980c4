# genfour --help writes no record file named "--help".
genfour --help && ls -A
