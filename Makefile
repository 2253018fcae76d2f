# Entry points for a fresh Debian machine. Both install missing packages first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test bench fuzz clean web run-web

all: build

deps:
	@scripts/install-deps.sh --check >/dev/null 2>&1 || scripts/install-deps.sh

# CMAKE_ARGS: options of the first configure, e.g. -DS3CEV40_PGO=OFF.
$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j$(JOBS)

# Builds everything and plays the sampler in the simulator.
run: build
	$(BUILD)/sim/s3cev40-sim $(ARGS)

# The board in a web page: the build makes it in $(BUILD)/web (Emscripten);
# run-web serves it on 127.0.0.1 (WEB_PORT, default 8040) and prints the address.
WEB_PORT ?= 8040
web: build
	@test -f $(BUILD)/web/s3cev40.wasm || { echo "make web: no web build: Emscripten is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
	@echo "the page is in $(BUILD)/web/"

run-web: web
	python3 web/serve.py $(BUILD)/web $(WEB_PORT)

# Builds everything and runs every test suite.
test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# Measures the simulator and the firmware (see docs/performance.md).
bench: build
	$(BUILD)/bench/s3cev40-bench
	$(BUILD)/bench/s3cev40-lockstep-bench
	$(BUILD)/bench/arm7-bench
	bench/batch_bench.sh $(BUILD)
	@test ! -f $(BUILD)/web/s3cev40.wasm || node bench/web_bench.mjs $(BUILD)

# Runs every fuzz target for FUZZ_SECONDS (default 300) each.
FUZZ_SECONDS ?= 300
fuzz: build
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run-fuzzers.sh $(BUILD)

clean:
	rm -rf $(BUILD)
