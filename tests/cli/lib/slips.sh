# A likely slip of output= or input= (an edit or two away, a capital, or
# the out=, in= and log= of other programs) would become a file named
# after it, the listing or the cards lost in it: it is refused with the
# form meant, before anything is opened or created (status 2, the usage
# line). A file of such a name is still reached as ./NAME.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
for arg in ouput=log Output=log outptu=log out=log log=log in=cards inptu=cards; do
  echo "== wavamp four.rec zonl.rec $arg"
  wavamp four.rec zonl.rec $arg 2>&1
  echo "status $?"
done
ls
echo "== wavamp four.rec zonl.rec ./ouput=log"
wavamp four.rec zonl.rec ./ouput=log
echo "status $?"
ls
