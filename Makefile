# The front door. `make demo` runs the app, `make test` passes the tests.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build demo-build test demo edge bench bench-build fuzz clean format

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# What the demo runs, and nothing of the tests: the app, its window and web
# engine modules, the host.
DEMO_TARGETS := tormello tormello-window tormello-webengine tormello-host
demo-build: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)

test: build
	@cd $(BUILD) && TZ=Europe/Rome QT_QPA_PLATFORM=offscreen TORMELLO_BIN=$(abspath $(BUILD))/bin ctest --output-on-failure -j $(JOBS) --timeout 300

# A storm three hours old, whatever the hour: the map shows a service at
# work. `make demo HOST_ARGS=` runs the host on the real hour's schedule
# instead; APP_ARGS go to the app.
HOST_ARGS ?= --storm 3
APP_ARGS ?=
demo: demo-build
	@HOST_ARGS='$(HOST_ARGS)' APP_ARGS='$(APP_ARGS)' ./scripts/demo.sh

# Two hosts and the caching edge before them on 127.0.0.1:8080, the edge
# warmed before it takes traffic, until Ctrl-C (scripts/edge.sh).
EDGE_TARGETS := tormello-host tormello-edge-warm
edge: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(EDGE_TARGETS)
	@BUILD='$(abspath $(BUILD))' HOST_ARGS='$(HOST_ARGS)' ./scripts/edge.sh

# The benchmarks build in a folder of their own, as a release build: the
# figures are those of the code a user runs, and `make test` never builds them.
# -O2 and -O3 were measured side by side on the CPU-bound programs
# (scripts/bench-opt-compare.sh): the geometric mean of -O2/-O3 came out
# 0.80, 0.96 and 1.00 in three runs, so -O2, never the slower, is the release
# setting here; BENCH_OPT=-O3 builds the other one for a comparison.
BENCH_BUILD ?= build-bench
BENCH_OPT ?= -O2
bench-build: deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		"-DCMAKE_CXX_FLAGS_RELEASE=$(BENCH_OPT) -DNDEBUG" \
		-DTORMELLO_WITH_TESTS=OFF -DTORMELLO_WITH_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)

bench: bench-build
	@BUILD=$(abspath $(BENCH_BUILD)) ./bench/run-all.sh

# The fuzz targets as libFuzzer programs (clang, address and undefined-behaviour
# sanitizers) in their own build folder, each run for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
fuzz: deps
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DTORMELLO_FUZZ=ON -DTORMELLO_WITH_QT=OFF -DTORMELLO_WITH_TESTS=OFF -DTORMELLO_WITH_BENCH=OFF \
		"-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	@./fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	@find src host tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
