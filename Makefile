# Sorvane: `make run` sets up what is missing, builds and runs the window against the demo site;
# `make test` sets up what is missing, builds and runs every test; `make bench` measures it.

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test sanitize install package bench soak format clean

all: build

deps:
	@bash scripts/install-deps

# run, test, install and bench share one configuration of BUILD, so that none of them rebuilds
# what another has built. Warnings are errors only in builds of their own (sanitize, CI).
configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test again on a build with AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of its own (its programs carry their sanitizer options, cmake/SanitizerOptions.c). The
# first error ends the process that made it and so fails its test. The checks of the installed
# tree and the package run no code of ours and are left to `make test`.
sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DSORVANE_SANITIZE=ON -DSORVANE_WERROR=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -LE desktop

# Sorvane against the bare WebKitGTK window under Xvfb, with the engine's defaults and without GL:
# start-up, memory, CPU at rest (bench/run-bench). BENCH_ARGS="--rounds 20" for more rounds; it
# pins nothing (taskset -c LIST make bench to pin).
BENCH_ARGS ?=
bench: build
	@python3 bench/run-bench $(BUILD) $(BENCH_ARGS)

# PREFIX (else the build's own, /usr/local) and DESTDIR hold for this install only. Where you may
# not write it says so before building; under sudo it builds as the tree's owner, copies as root.
install:
	@MAKE="$(MAKE)" bash scripts/install-build "$(BUILD)" "$(PREFIX)" "$(DESTDIR)"

# The Debian package, built by dpkg-buildpackage from a copy of the tree (debian/) and checked
# with lintian: BUILD/sorvane_<version>_<arch>.deb, with its .buildinfo and .changes.
package: deps
	@bash scripts/build-package --jobs $(JOBS) $(BUILD)
	@lintian --fail-on error,warning --pedantic --display-info $(BUILD)/sorvane_*.changes && \
	  echo "lintian: no errors, no warnings"

# A thousand shop searches on one window, with the growth of its memory measured.
soak: build
	@cd $(BUILD) && ctest -L soak --output-on-failure

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(SANITIZE_BUILD) build-ci
