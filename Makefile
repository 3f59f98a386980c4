# Set-up and checks. `make demo` builds the programs and runs them on the
# sample that ships with it; `make test` builds and runs every test, in an
# optimised build (twice: with the kernels the processor takes, then with the
# baseline kernels, WAVAMP_ISA=baseline) and in an AddressSanitizer +
# UndefinedBehaviorSanitizer build (the processor's kernels; its kernel
# battery runs every set). `make install` puts the programs, their manual
# pages and the library's package under PREFIX.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= $(HOME)/.local

.PHONY: all deps test-deps build demo install test test-release test-asan bench clean

all: build

# The Debian packages (tools/deps.sh), installed when run as root, otherwise
# the command is printed: `deps` what building and the demo need, `test-deps`
# that and what the tests add.
deps:
	@sh tools/deps.sh build

test-deps:
	@sh tools/deps.sh test

build:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

# The packages, the build and the runs on the sample (tools/demo.sh): the
# terminal shows each step and what it made; the package manager's and the
# build's lines go to build/demo.log, printed whole if a step fails.
demo:
	@sh tools/demo.sh build/release $(JOBS) $(CMAKE_FLAGS)

# The programs under PREFIX/bin, the manual pages under PREFIX/share/man,
# the library's headers, CMake package and pkg-config file, and the Python
# package where the build has one.
install: build
	@sh tools/install.sh build/release "$(PREFIX)"

test: test-deps
	$(MAKE) test-release
	$(MAKE) test-asan

# The second run leaves out the checks that do not depend on the kernels.
test-release:
	$(MAKE) build CMAKE_FLAGS="-DWAVAMP_TESTS=ON $(CMAKE_FLAGS)"
	ctest --test-dir build/release --output-on-failure -j $(JOBS)
	WAVAMP_ISA=baseline ctest --test-dir build/release --output-on-failure -j $(JOBS) \
	  -E '^(Format\.Check|Kernels\.Avx2FilesShareNothing)$$'

test-asan:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWAVAMP_SANITIZE=ON -DWAVAMP_TESTS=ON $(CMAKE_FLAGS)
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
FUZZ_TARGETS ?= records reader recup2 wavamp recgrid dataset ncfile classic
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
