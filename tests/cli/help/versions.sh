# One version for every program, set once in the build.
# needs: rec2nc recplot nc2four
for p in wavamp genfour recdump chkfldr recsel fourstat rec2nc recplot nc2four; do
  $p --version || echo "status $?"
done
