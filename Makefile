# Sorvane: `make run` sets up what is missing, builds and runs the window against the demo site;
# `make test` sets up what is missing, builds and runs every test; `make bench` measures it.

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
ifdef PREFIX
CMAKE_ARGS += -DCMAKE_INSTALL_PREFIX=$(PREFIX)
endif

.PHONY: all deps configure build run test install package bench soak format clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Sorvane against the bare WebKitGTK window under Xvfb, with the engine's defaults and without GL:
# start-up, memory, CPU at rest (bench/run-bench). BENCH_ARGS="--rounds 20" for more rounds; it
# pins nothing (taskset -c LIST make bench to pin).
BENCH_ARGS ?=
bench: build
	@python3 bench/run-bench $(BUILD) $(BENCH_ARGS)

install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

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
	@rm -rf $(BUILD)
