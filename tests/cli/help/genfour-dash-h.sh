genfour -h && ls -A
