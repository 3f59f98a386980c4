# -h alone is the labels-only option without a file.
recdump -h
