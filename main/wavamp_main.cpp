// wavamp IN OUT [LISTING]: zonal cross-sections of wave amplitude.
#include "jobenv/unitio.h"
#include "main/program.h"

int main(int argc, char** argv) {
  unitio::start_run(argc, argv);  // floating-point traps on from here
  wavamp();
}
