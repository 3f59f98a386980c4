// wavamp IN OUT [LISTING]: zonal cross-sections of wave amplitude.
#include "jobenv/cli.h"
#include "jobenv/unitio.h"
#include "main/program.h"

namespace {

// Answers a request for help or the version, or else sets up the run and makes the cross-sections,
// in that fixed order. The help text is constant and goes only to the first call. Its limits of
// 100 levels and 193 latitudes are typed by hand and repeat kMaxLev and kMaxLat of SetStorage, so
// a change there must be made here too.
constexpr unitio::ProgramHelp kHelp{
    "wavamp", "usage: wavamp IN OUT [LISTING]",
    "Zonal cross-sections of wave amplitude: reads the \"FOUR\" records of the\n"
    "record file IN and writes to OUT one \"ZONL\" record per set, wave and level,\n"
    "one value per latitude: twice the modulus of the wave's coefficient (the\n"
    "signed real part for the first wave and for the fields FCOV and TRIP). Its\n"
    "step is the wave number less one.\n"
    "\n"
    "  IN        input record file (created empty if it does not exist)\n"
    "  OUT       output record file\n"
    "  LISTING   text file the listing is appended to (default: standard\n"
    "            output); output=NAME does the same from any position, _\n"
    "            leaves a position unbound\n"
    "\n"
    "The listing holds the command-line echo, the count of cross-sections and\n"
    "the status line. Exit status: 0 normal end; 134 a run ended with a code\n"
    "from -1 to -100 (star status line; RECPUT's for a failed write of OUT);\n"
    "2 an unknown option (an argument beginning with \"-\"), a listing file that\n"
    "holds records or a second listing, a file that cannot be opened, read or\n"
    "written; 136 a floating-point trap.\n"
    "Codes of the star status line under WAVAMP (each after a line naming the\n"
    "cause): -1 no data record or more than 100 levels; -2 a negative dimension;\n"
    "-3 more than 193 latitudes; -4 a set larger than the work storage; -5 a\n"
    "record of other dimensions; -6 a first data record that is not \"FOUR\";\n"
    "-7 a record not at its set's level or not of its set's field.\n"
    "GFORTRAN_CONVERT_UNIT sets the byte order of the record files (default:\n"
    "the host's); WAVAMP_ISA=baseline|avx2 the instruction set of the hot loops\n"
    "(default: by the processor; the output is the same). See wavamp(1).\n"};

}  // namespace

// Falling off the end returns 0, so any other exit status has to be set before control comes back
// here.
int main(int argc, char** argv) {
  // No result is tested: if this call returns, the run goes on.
  unitio::answer_help_or_version(argc, argv, kHelp);  // before any file is opened
  unitio::start_run(argc, argv);                      // floating-point traps on from here
  // Takes no arguments, so it must come after the call that is given the command line.
  wavamp();
}
