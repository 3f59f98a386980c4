# wavamp gives -h no other meaning: the same as --help.
wavamp -h && ls -A
