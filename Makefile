# Thin wrapper over CMake + Ninja. `make` builds, `make test` builds and runs every test.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all configure test run examples install clean asan

all: configure
	cmake --build $(BUILD)

configure:
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

run: all
	cmake --build $(BUILD) --target run_demo

examples: all
	cmake --build $(BUILD) --target run_examples

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

asan:
	@test -f build-asan/build.ninja || cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSIG_SANITIZE=ON -DSIG_BENCHMARKS=OFF
	cmake --build build-asan
	cd build-asan && ctest --output-on-failure -j$$(nproc)

clean:
	rm -rf $(BUILD) build-asan
