# recplot's usage and options, wherever --help stands (nothing is read or
# written: the files named need not exist).
# needs: recplot
recplot --help
recplot no.rec no.png --help > again
recplot --help | cmp -s again - && echo "the same text"
rm again
ls -A
