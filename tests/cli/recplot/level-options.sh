# Panels of wave against latitude (one a level) have no level axis: --logp
# and --first-level are said to have no effect there (standard error, the
# status unchanged) when no panel has one (with --waves=all the zonal mean
# is among the waves, not in a panel of latitude against level of its
# own), and --lev-units goes into the panels' titles. With
# panels of latitude against level and a pressure unit, --first-level has
# none either: pressure grows downward.
genfour four.rec lm=2 nlat=4 nlev=2 sets=1
wavamp four.rec zonl.rec > /dev/null
recplot zonl.rec by-level.png --level=all --waves=all --lev-units=hPa --logp --first-level=top 2>&1
echo "status $?"
recplot four.rec four.png --lev-units=mbar 2>&1 | head -2
recplot zonl.rec by-wave.png --lev-units=hPa --first-level=top 2>&1 | head -2
