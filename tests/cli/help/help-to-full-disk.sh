# A help text that cannot be written is a failure, said on standard error.
wavamp --help > /dev/full
