# recsel, built and installed with the other programs: --help prints the
# usage and help, --version the family's version; neither opens nor
# creates anything (no card deck either).
recsel --help && recsel --version && ls -A
