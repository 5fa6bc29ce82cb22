# The front door. `make demo` runs the app, `make test` passes the tests.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test demo bench clean format

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && TZ=Europe/Rome QT_QPA_PLATFORM=offscreen TORMELLO_BIN=$(abspath $(BUILD))/bin ctest --output-on-failure -j $(JOBS) --timeout 300

demo: build
	@./scripts/demo.sh

bench: build
	@./bench/run-all.sh

format:
	@find src host tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
