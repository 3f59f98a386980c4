# A "CHAR" record of 12 words: its line shows the first 10 words' text, -v
# the rest; -h the label alone.
unhex "$CLI_DATA/char-little.hex" > c.rec
recdump c.rec
recdump -v c.rec
recdump -h c.rec
