# Thin wrapper over CMake: `make run` builds the tool and runs the example,
# `make test` builds everything and runs the tests.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test sanitize clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/greedy_htree --whgraph examples/three.whgraph --htree -

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests on a build with address and undefined-behaviour sanitizers.
sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DSANITIZE=ON"

clean:
	rm -rf build build-sanitize
