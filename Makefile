# Builds of qrn_Tolvanex; the builds themselves are the presets of CMakePresets.json.
#
#   make         the module files dist/native/qrn_Tolvanex.so, dist/win64/qrn_Tolvanex.p,
#                dist/win32/qrn_Tolvanex.p and the universal macOS file dist/mac/qrn_Tolvanex.p,
#                the tool dist/native/tolvanex, the package dist/qrn_Tolvanex-<version>.zip,
#                the tool's archive dist/tolvanex-<version>-linux-x86_64.tar.gz, both with
#                dist/SHA256SUMS, and the demo in dist/demo/
#   make test    the builds native, sanitizer, win64, win32, fuzz, mac-x86_64 and mac-arm64 with
#                their tests, then the tests of each build; fails if any test of any build fails
#                (mac-arm64 tests the file that mac-x86_64 builds, under qemu-aarch64)
#   make bench   the activation benchmarks of the native build
#   make bench-tool  the tolvanex tool end to end on objects of up to 10^6 polygons, beside a
#                floor and the module's own spin (bench/tool_bench.cpp; a few minutes)
#   make fuzz    the fuzzers (preset fuzz, clang), each for FUZZ_SECONDS (60) from its seed
#                corpus: the activation fuzzer from fuzz/corpus, the LWO and OBJ readers' from
#                fuzz/corpus_lwo and fuzz/corpus_obj; inputs they find go to
#                build/fuzz/corpus/FUZZER, inputs that break a property to
#                build/fuzz/crashes/FUZZER. make fuzz-corpus writes the activation fuzzer's
#                generated seeds anew (the found_* inputs of the corpora are inputs that once
#                broke a property).
#
# Helpers: make module-BUILD, make tests-BUILD, make ctest-BUILD (BUILD: a preset name), make clean.
# The builds run side by side, each with ninja's own parallel jobs.

SHELL := bash
JOBS ?= $(shell nproc)

MODULE_BUILDS := native win64 win32 mac-x86_64
TEST_BUILDS := native sanitizer win64 win32 fuzz mac-x86_64 mac-arm64

# Runs the given helper goals side by side, each build's output printed in one piece; with the
# caller's job slots when make was given -j.
side_by_side = $(MAKE) --no-print-directory --output-sync=target \
               $(if $(findstring -j,$(MAKEFLAGS)),,-j $(words $(1))) $(1)

.DEFAULT_GOAL := all
.PHONY: all test deps clean bench bench-tool

all: deps
	@+$(call side_by_side,$(MODULE_BUILDS:%=module-%))
	cmake --build --preset native --target tolvanex -j $(JOBS)
	scripts/package.sh
	scripts/demo.sh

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

# The tool benchmark; options through TOOL_BENCH_ARGS, e.g. TOOL_BENCH_ARGS="--sizes 10000,100000".
bench-tool: deps build/native/build.ninja
	cmake --build --preset native --target tool_bench -j $(JOBS)
	build/native/bench/tool_bench $(TOOL_BENCH_ARGS)

# ---- The fuzzers (fuzz/) -------------------------------------------------------------------
# Each fuzzer runs FUZZ_SECONDS in FUZZ_JOBS processes, one fuzzer after the other, and goes on
# after a broken property; the inputs that broke one are listed at the end, and make fails.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_ARGS ?=
FUZZERS := activation_fuzzer lwo_reader_fuzzer obj_reader_fuzzer
# Each fuzzer's seeds and options. The readers' seeds are whole object files, the largest about
# 100 KB; a longer limit would let the inputs grow past what the seeds need.
fuzz_seeds_activation_fuzzer := fuzz/corpus
# The readers' own seeds, then the objects the project holds anyway (files of the other format
# among them are read as bad input, quickly).
fuzz_seeds_lwo_reader_fuzzer := fuzz/corpus_lwo examples tests/data/lwo3 tests/data/found
fuzz_seeds_obj_reader_fuzzer := fuzz/corpus_obj examples tests/data/found
fuzz_options_activation_fuzzer := -max_len=4096
fuzz_options_lwo_reader_fuzzer := -max_len=131072 -dict=fuzz/lwo.dict
fuzz_options_obj_reader_fuzzer := -max_len=131072 -dict=fuzz/obj.dict

# One fuzzer's run: what it finds goes to build/fuzz/corpus/FUZZER, what breaks a property to
# build/fuzz/crashes/FUZZER/.
define fuzz_run
	mkdir -p build/fuzz/corpus/$(1) build/fuzz/crashes/$(1)
	build/fuzz/fuzz/$(1) build/fuzz/corpus/$(1) $(fuzz_seeds_$(1)) -fork=$(FUZZ_JOBS) \
	    -ignore_crashes=1 -max_total_time=$(FUZZ_SECONDS) -timeout=20 $(fuzz_options_$(1)) \
	    -artifact_prefix=build/fuzz/crashes/$(1)/ $(FUZZ_ARGS) || touch build/fuzz/fuzz-failed

endef

.PHONY: fuzz fuzz-corpus
fuzz: deps tests-fuzz
	rm -f build/fuzz/fuzz-failed
	touch build/fuzz/fuzz-started
	$(foreach fuzzer,$(FUZZERS),$(call fuzz_run,$(fuzzer)))
	@found=$$(find build/fuzz/crashes -type f -newer build/fuzz/fuzz-started); \
	if [[ -n $$found ]]; then echo "inputs that broke a property:"; echo "$$found"; exit 1; fi
	@if [[ -e build/fuzz/fuzz-failed ]]; then echo "a fuzzer failed"; exit 1; fi

fuzz-corpus: deps tests-fuzz
	build/fuzz/fuzz/fuzz_corpus_generator fuzz/corpus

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

# The arm64 slice's tests load dist/mac/qrn_Tolvanex.p, which the mac-x86_64 build writes.
ctest-mac-arm64: module-mac-x86_64

clean:
	rm -rf build dist

.PHONY: $(TEST_BUILDS:%=module-%) $(TEST_BUILDS:%=tests-%) $(TEST_BUILDS:%=ctest-%)
