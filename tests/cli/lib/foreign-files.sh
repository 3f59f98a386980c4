# A file of another known kind, by its first bytes (netCDF, netCDF-4/HDF5,
# PNG, PDF, SVG, gzip, bzip2, xz, zstd), is no record file and no listing:
# named as an output, a listing or an input of wavamp or recsel, it is
# refused before anything is opened or created (status 2, the usage line).
# Every file keeps its bytes, and no file appears.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
printf 'CDF\001\000\000\000\000' > zonl.nc
printf '\211HDF\r\n\032\n' > zonl4.nc
printf '\211PNG\r\n\032\n' > pic.png
printf '%%PDF-1.5\n' > doc.pdf
printf '<svg xmlns="http://www.w3.org/2000/svg"/>\n' > pic.svg
printf '\037\213\010\000' > log.gz
printf 'BZh91AY' > log.bz2
printf '\3757zXZ\000\000' > log.xz
printf '(\265/\375' > log.zst
cksum zonl.nc zonl4.nc pic.png doc.pdf pic.svg log.gz log.bz2 log.xz log.zst > sums.then
printf ' FOUR        -1    -1        -1\n' > cards
for args in "four.rec zonl.nc" "four.rec zonl4.nc" "four.rec o.rec pic.png" \
  "four.rec o.rec output=doc.pdf" "pic.svg o.rec" "four.rec o.rec log.gz" "four.rec o.rec log.bz2" \
  "four.rec o.rec log.xz" "four.rec o.rec log.zst"; do
  echo "== wavamp $args"
  wavamp $args 2>&1
  echo "status $?"
done
echo "== recsel four.rec o.rec _ input=pic.png"
recsel four.rec o.rec _ input=pic.png 2>&1
echo "status $?"
cksum zonl.nc zonl4.nc pic.png doc.pdf pic.svg log.gz log.bz2 log.xz log.zst | cmp -s sums.then - &&
  echo "every file as it was"
rm sums.then
ls
