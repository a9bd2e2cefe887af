# Set-up is two commands: `make run` and `make test`.
JOBS ?= $(shell nproc)
# Checkouts of this tree in other folders share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Precompiled headers are cached too.
export CCACHE_SLOPPINESS := pch_defines,time_macros
# `ninja -t cleandead` before each build deletes what the build no longer makes: a precompiled
# header of an earlier set-up is over 100 MB, and a tree built for a day kept gigabytes of them.

.PHONY: run test bench deps build build-bench build-test build-fuzz-libs check-release fuzz install

deps:
	@scripts/install-deps

# The program and its tools, not the tests.
build: deps
	cmake --preset default
	ninja -C build/default -t cleandead >/dev/null
	cmake --build --preset default -j $(JOBS)

build-bench: build
	cmake --build --preset bench -j $(JOBS)

build-test: deps
	cmake --preset asan
	ninja -C build/asan -t cleandead >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: build
	./build/default/app/velmarin

# PREFIX defaults to CMake's (/usr/local).
install: build
	cmake --install build/default $(if $(PREFIX),--prefix "$(PREFIX)")

# The core and speech libraries with `make fuzz`'s compiler, sanitizers and coverage, so an
# option or a construct only GCC takes fails `make test` too. Only compiled, with no optimisation
# or debug information: 390 CPU-s cold, against 990 as `make fuzz` compiles them. Linking and
# running the fuzz targets is left to `make fuzz`.
build-fuzz-libs:
	@scripts/install-deps --fuzz
	cmake --preset fuzz-check
	ninja -C build/fuzz-check -t cleandead >/dev/null
	cmake --build --preset fuzz-libs -j $(JOBS)

# Also builds what `make run`, `make bench` and `make install` build, and the libraries of
# `make fuzz`, so a change that breaks one of them fails here, and starts the release program once.
test: build-test build-bench build-fuzz-libs
	ctest --preset asan -j $(JOBS)
	scripts/check-release build/default

bench: build-bench
	@set -e; for b in build/default/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

# libFuzzer targets of every parser (clang 16), each run FUZZ_SECONDS (FUZZ_JOBS at once,
# FUZZ_TIMEOUT seconds allowed per input).
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?= 1
FUZZ_TIMEOUT ?= 1
fuzz:
	@scripts/install-deps --fuzz
	cmake --preset fuzz
	ninja -C build/fuzz -t cleandead >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_TIMEOUT=$(FUZZ_TIMEOUT) scripts/run-fuzz $(FUZZ_SECONDS)
