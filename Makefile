# Thin wrapper over CMake. BUILD picks the build folder, CMAKE_ARGS adds configure options.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
# The build's own progress lines say enough; make's "Entering directory" lines only add noise.
MAKEFLAGS += --no-print-directory

.PHONY: all deps build programs test test-fast example crosscheck clean

all: build

deps:
	scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest -j$(JOBS) --output-on-failure

# Leaves out the tests labelled slow or peer (klayout); CI runs them all.
test-fast: build
	cd $(BUILD) && ctest -j$(JOBS) --output-on-failure -LE 'slow|peer'

# The two programs alone, without the tests and benchmarks.
programs: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target torvex jobdispatch

# The example needs the shell; the guide goes on to the job dispatcher, so it comes along.
example: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target torvex jobdispatch
	examples/run-example $(BUILD)

# The checks against klayout's on any number of random layouts, outside CI:
# make crosscheck LAYOUTS=500 FAMILIES=manhattan,any SEED=new
LAYOUTS ?= 500
FAMILIES ?= manhattan,45,any,sharp,overlap,overlap45
SEED ?= new
crosscheck: programs
	scripts/klayout-crosscheck -b $(BUILD) -n $(LAYOUTS) -f $(FAMILIES) -s $(SEED)

clean:
	rm -rf $(BUILD)
