# Set-up and checks. `make demo` builds and runs the program on the sample
# that ships with it; `make test` builds and runs every test, in an optimised
# build and in an AddressSanitizer + UndefinedBehaviorSanitizer build.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build demo test test-release test-asan bench clean

all: build

build:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

# The sample holds 4 sets of 3 levels of "FOUR" records, 8 waves by 16
# latitudes, made by tools/genfour (see README). The run's listing comes
# first, then one line per output record.
demo: build
	@rm -rf build/demo && mkdir -p build/demo && cp examples/four.rec build/demo/
	@echo "== wavamp four.rec zonl.rec"
	@cd build/demo && PATH="$(CURDIR)/build/release/bin:$$PATH" wavamp four.rec zonl.rec
	@echo "== recdump zonl.rec"
	@build/release/bin/recdump build/demo/zonl.rec

test: test-release test-asan

test-release: build
	ctest --test-dir build/release --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWAVAMP_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# The codec's and the unit layer's Google Benchmark cases, then wavamp
# against a plain copy of its input on T63 files of 512 MiB and 64 MiB
# (written once into $${TMPDIR:-/tmp}/wavamp-bench; docs/performance.md).
bench: build
	@for b in build/release/bin/bench_*; do [ -x "$$b" ] && "$$b"; done
	@sh bench/wavamp_vs_copy.sh $(CURDIR)/build/release/bin

clean:
	rm -rf build
