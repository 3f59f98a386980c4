chkfldr --help && ls -A
