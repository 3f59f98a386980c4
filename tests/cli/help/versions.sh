# One version for every program, set once in the build.
for p in wavamp genfour recdump chkfldr; do $p --version || echo "status $?"; done
