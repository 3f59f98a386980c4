# Set-up and checks. `make demo` builds and runs the program on the sample
# that ships with it; `make test` builds and runs every test, in an optimised
# build (twice: with the kernels the processor takes, then with the baseline
# kernels, WAVAMP_ISA=baseline) and in an AddressSanitizer +
# UndefinedBehaviorSanitizer build (the processor's kernels; its kernel
# battery runs every set).
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build demo test test-release test-asan bench clean

all: build

# The Debian packages of the build, the tests and the tools (tools/deps.sh):
# installed when run as root, otherwise the command is printed.
deps:
	@sh tools/deps.sh

build:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

# The sample holds 4 sets of 3 levels of "FOUR" records, 8 waves by 16
# latitudes, made by tools/genfour (see README). The run's listing comes
# first, then one line per output record; then, where they were built, the
# output as a netCDF file (rec2nc) and a picture of its cross-sections
# (recplot), whose path is printed last.
demo: deps build
	@rm -rf build/demo && mkdir -p build/demo && cp examples/four.rec build/demo/
	@echo "== wavamp four.rec zonl.rec"
	@cd build/demo && PATH="$(CURDIR)/build/release/bin:$$PATH" wavamp four.rec zonl.rec
	@echo "== recdump zonl.rec"
	@build/release/bin/recdump build/demo/zonl.rec
	@if [ -x build/release/bin/rec2nc ]; then \
	  echo "== rec2nc zonl.rec zonl.nc"; \
	  cd build/demo && ../release/bin/rec2nc zonl.rec zonl.nc; \
	else echo "== rec2nc was not built (its Debian packages are missing: make deps)"; fi
	@if [ -x build/release/bin/recplot ]; then \
	  echo "== recplot zonl.rec zonl.png"; \
	  (cd build/demo && ../release/bin/recplot zonl.rec zonl.png) && \
	  echo "The cross-sections are drawn in $(CURDIR)/build/demo/zonl.png"; \
	else echo "== recplot was not built (its Debian packages are missing: make deps)"; fi

test: deps
	$(MAKE) test-release
	$(MAKE) test-asan

# The second run leaves out the checks that do not depend on the kernels.
test-release: build
	ctest --test-dir build/release --output-on-failure -j $(JOBS)
	WAVAMP_ISA=baseline ctest --test-dir build/release --output-on-failure -j $(JOBS) \
	  -E '^(Format\.Check|Kernels\.Avx2FilesShareNothing)$$'

test-asan:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWAVAMP_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# The codec's and the unit layer's Google Benchmark cases, then wavamp
# against the floor of its reads and writes (bench/floor.cpp) and a plain
# copy of its input on T63 files of 512 MiB, 64 MiB and, where the disk has
# room, 4 GiB, and 15 runs side by side (written once into
# $${TMPDIR:-/tmp}/wavamp-bench; docs/performance.md).
bench: build
	@for b in build/release/bin/bench_*; do [ -x "$$b" ] && "$$b"; done
	@sh bench/wavamp_vs_copy.sh $(CURDIR)/build/release/bin

clean:
	rm -rf build

# `make fuzz` builds the fuzz targets (fuzz/) with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz (FUZZ_BUILD),
# and runs each for FUZZ_SECONDS seconds from its checked-in corpus. New
# inputs gather in build/fuzz/corpus/<target>, a finding's input in
# build/fuzz/findings/, each run's output in build/fuzz/fuzz_<target>.log.
# FUZZ_ARGS passes more libFuzzer options (for example -fork=4).
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build/fuzz
FUZZ_TARGETS ?= records reader recup2 wavamp recgrid
FUZZ_ARGS ?=
FUZZ_TMPDIR ?= $(if $(wildcard /dev/shm),/dev/shm,/tmp)

.PHONY: fuzz
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DWAVAMP_FUZZ=ON -DWAVAMP_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@mkdir -p $(FUZZ_BUILD)/findings; status=0; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  if TMPDIR=$(FUZZ_TMPDIR) $(FUZZ_BUILD)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) \
	      -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
	      -artifact_prefix=$(FUZZ_BUILD)/findings/$$t- $(FUZZ_ARGS) \
	      $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t > $(FUZZ_BUILD)/fuzz_$$t.log 2>&1; then \
	    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' $(FUZZ_BUILD)/fuzz_$$t.log; \
	  else \
	    status=1; \
	    grep -E -A20 'ERROR:|runtime error|deadly signal' $(FUZZ_BUILD)/fuzz_$$t.log | head -40; \
	    grep -E 'Test unit written' $(FUZZ_BUILD)/fuzz_$$t.log; \
	  fi; \
	done; exit $$status
