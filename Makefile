# Thin wrapper over CMake + Ninja. `make` builds, `make test` builds and runs every test.
# `make install PREFIX=/usr DESTDIR=/tmp/stage` stages an install; `make package`
# builds the Debian package build/sig2920_VERSION_ARCH.deb.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
# The package lists of tools/packages.txt that a target needs; `make test` and the
# sanitizer build also need the test list. SKIP_PACKAGES=1 leaves the check out.
NEEDS ?= build

.PHONY: all packages configure test run examples example-plots design-plots install package clean asan web web-test

all: configure
	cmake --build $(BUILD)

# Installs what is missing of the lists (as root or through sudo), or says the command.
packages:
ifneq ($(SKIP_PACKAGES),1)
	@tools/check-packages $(NEEDS)
endif

configure: packages
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

# The browser build's tests (web-test) join `make test` where emscripten is there
# (WEB_TESTS=auto); WEB_TESTS=yes asks for them always (.ci/run), no never.
WEB_TESTS ?= auto
test: NEEDS = build test
test: all
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)
	@if [ "$(WEB_TESTS)" = yes ] || { [ "$(WEB_TESTS)" = auto ] && command -v emcc >/dev/null; }; then \
	  $(MAKE) --no-print-directory web-test; fi

run: all
	cmake --build $(BUILD) --target run_demo

examples: all
	cmake --build $(BUILD) --target run_examples

# The pictures of `make examples` copied into examples/plots/, which the README shows.
example-plots: all
	cmake --build $(BUILD) --target update_example_plots

# The design library's pictures (design/library.txt) drawn again into design/plots/.
design-plots: all
	design/library-plots $(BUILD)/bin $(BUILD)/design-plots
	cp $(BUILD)/design-plots/*.svg design/plots/

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

package: all
	cmake --build $(BUILD) --target package

asan: NEEDS = build test
asan: packages
	@test -f build-asan/build.ninja || cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSIG_SANITIZE=ON -DSIG_BENCHMARKS=OFF
	cmake --build build-asan
	cd build-asan && ctest --output-on-failure -j$$(nproc)

# The browser build (web/): the static site $(BUILD)/web, built with emscripten in
# build-web (Debian's emcc finds node's acorn through NODE_PATH). `make web-test`
# runs its node and Chromium tests against the native programs of $(BUILD).
WEB_BUILD ?= build-web
web: NEEDS = build web
web: packages
	@test -f $(WEB_BUILD)/build.ninja || NODE_PATH=/usr/share/nodejs emcmake cmake -S web -B $(WEB_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DSIG_WEB_SITE=$(abspath $(BUILD))/web
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD)

web-test: NEEDS = build test web
web-test: web all
	SIG_BIN=$(abspath $(BUILD))/bin SIG_WEB_SITE=$(abspath $(BUILD))/web SIG_WEB_NPM=$(abspath $(WEB_BUILD))/npm/node_modules \
	  node --test web/test/*.test.mjs

clean:
	rm -rf $(BUILD) build-asan $(WEB_BUILD)
