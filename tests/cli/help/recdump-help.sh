# recdump takes --help only: -h means labels only.
recdump --help
