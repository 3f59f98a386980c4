# Selection by kind, step, name, level (-1 for any) and by place in the
# file. The file: 4 "FOUR" TEMP records (steps 0 and 1, levels 200 and
# 100), 2 "FOUR" FCOV records (step 0), then the known "ZONL" record.
genfour t.rec lm=1 nlat=2 nlev=2 sets=2
genfour c.rec lm=1 nlat=2 nlev=2 sets=1 name=FCOV
unhex "$CLI_DATA/zonl-little.hex" > z.rec
cat t.rec c.rec z.rec > all.rec
for sel in kind=ZONL kind=FOUR name=FCOV name=TEMP step=1 level=100 \
    "kind=FOUR name=TEMP level=200" "kind=-1 step=-1 name=-1 level=-1" \
    records=2 records=3-5 records=6- "records=1-4 step=1" records=8 \
    "kind=SPEC" "name=TE"; do
  echo "== recdump -h $sel all.rec"
  recdump -h $sel all.rec | tail -n +2
done
echo "== recdump -v kind=ZONL all.rec"
recdump -v kind=ZONL all.rec
