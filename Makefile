# Builds of qrn_Tolvanex; the builds themselves are the presets of CMakePresets.json.
#
#   make         the module files dist/native/qrn_Tolvanex.so, dist/win64/qrn_Tolvanex.p and
#                dist/win32/qrn_Tolvanex.p
#   make test    the builds native, sanitizer, win64 and win32 with their tests, then the tests
#                of each build; fails if any test of any build fails
#   make bench   the activation benchmarks of the native build
#
# Helpers: make module-BUILD, make tests-BUILD, make ctest-BUILD (BUILD: a preset name), make clean.
# The builds run side by side, each with ninja's own parallel jobs.

SHELL := bash
JOBS ?= $(shell nproc)

MODULE_BUILDS := native win64 win32
TEST_BUILDS := native sanitizer win64 win32

# Runs the given helper goals side by side, each build's output printed in one piece; with the
# caller's job slots when make was given -j.
side_by_side = $(MAKE) --no-print-directory --output-sync=target \
               $(if $(findstring -j,$(MAKEFLAGS)),,-j $(words $(1))) $(1)

.DEFAULT_GOAL := all
.PHONY: all test deps clean bench

all: deps
	@+$(call side_by_side,$(MODULE_BUILDS:%=module-%))

test: deps
	@+$(call side_by_side,$(TEST_BUILDS:%=tests-%))
	@failed=""; \
	for build in $(TEST_BUILDS); do \
	    ctest --preset $$build -j $(JOBS) || failed="$$failed $$build"; \
	done; \
	if [[ -n $$failed ]]; then echo "tests failed in:$$failed"; exit 1; fi

deps:
	@scripts/install-deps.sh

# The activation benchmarks: built with the native tests, run only here. Pass options through
# BENCH_ARGS, e.g. make bench BENCH_ARGS=--benchmark_filter=Activation/1000000.
bench: deps build/native/build.ninja
	cmake --build --preset native --target activation_bench -j $(JOBS)
	build/native/bench/activation_bench $(BENCH_ARGS)

# A build is configured once; after that, its build.ninja runs CMake again by itself whenever a
# CMakeLists.txt changes or a source file appears. A change of the presets configures it anew.
build/%/build.ninja: CMakePresets.json
	cmake --preset $*

$(TEST_BUILDS:%=module-%): module-%: build/%/build.ninja
	cmake --build --preset $* --target qrn_Tolvanex -j $(JOBS)

$(TEST_BUILDS:%=tests-%): tests-%: build/%/build.ninja
	cmake --build --preset $* -j $(JOBS)

$(TEST_BUILDS:%=ctest-%): ctest-%: build/%/build.ninja
	ctest --preset $* -j $(JOBS)

clean:
	rm -rf build dist

.PHONY: $(TEST_BUILDS:%=module-%) $(TEST_BUILDS:%=tests-%) $(TEST_BUILDS:%=ctest-%)
