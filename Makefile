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

demo: build
	@echo "wavamp demo: not ready yet; the program does not run end to end so far."

test: test-release test-asan

test-release: build
	ctest --test-dir build/release --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWAVAMP_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

bench: build
	@for b in build/release/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
