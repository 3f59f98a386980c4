# recsel's cards: input=CARDS binds them wherever it stands, also at the
# listing's place as the usage line reads (the listing stays on the
# standard output; no card deck or work file appears). The job's deck
# moves on section by section without a shell (no command on PATH). A run
# whose listing goes to a file and ends abnormally says its star status
# line on standard error too.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
printf ' FOUR         1    -1        -1\n' > cards
echo "== recsel four.rec out.rec input=cards"
recsel four.rec out.rec input=cards 2>&1
echo "status $?"
ls
printf ' FOUR         0    -1       300\n*EOR\n FOUR         1    -1       100\n*EOR\n' > Input_Cards
cp "$(command -v recsel)" .
for run in 1 2; do
  echo "== PATH=/nowhere ./recsel four.rec out$run.rec"
  PATH=/nowhere ./recsel four.rec out$run.rec 2>&1
  echo "status $?"
  echo "Input_Cards:"
  cat Input_Cards
done
printf ' FOUR         x    -1        -1\n' > bad
echo "== recsel four.rec out.rec log input=bad"
recsel four.rec out.rec log input=bad 2>&1
echo "status $?"
cat log
