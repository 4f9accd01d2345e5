# The two commands of the README, plus the benchmarks.
PRESET ?= dev
WERROR ?= OFF
JOBS ?= $(shell nproc)

.PHONY: deps run-deps configure configure-programs build build-programs test bench run clean

deps:
	bash scripts/install-deps

# Only what building and running the programs need: no test tools.
run-deps:
	bash scripts/install-deps --run

configure: deps
	cmake --preset $(PRESET) -DVARMELLO_WERROR=$(WERROR) -DVARMELLO_BUILD_TESTS=ON \
	  -DVARMELLO_BUILD_BENCH=ON

# Without the tests and benchmarks, which need GoogleTest and Google Benchmark; as a unity build
# (a library's sources compiled a few at a time in one unit, each header parsed once per batch),
# which takes the build to under half its steps. The presets keep unity builds off, so that the
# tests' configuration still compiles every file alone and catches a missing include. The
# programs build in a folder of their own, so that `make run` and `make test` do not rebuild
# each other's objects when taken in turn.
UNITY_BATCH ?= 4
PROGRAMS_DIR ?= build/$(PRESET)-programs
configure-programs: run-deps
	cmake --preset $(PRESET) -B $(PROGRAMS_DIR) -DVARMELLO_WERROR=$(WERROR) \
	  -DVARMELLO_BUILD_TESTS=OFF -DVARMELLO_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=ON \
	  -DCMAKE_UNITY_BUILD_BATCH_SIZE=$(UNITY_BATCH)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# What `make run` needs: with a display the desktop program, without one the service alone; and
# the web build. Not the tests and benchmarks.
build-programs: configure-programs
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  cmake --build $(PROGRAMS_DIR) -j $(JOBS) --target quendrial quendrial-service web; \
	else \
	  cmake --build $(PROGRAMS_DIR) -j $(JOBS) --target quendrial-service web; \
	fi

test: build
	ctest --preset $(PRESET) --output-on-failure -j $(JOBS)

# With a display (X11 or Wayland): the desktop program, which runs the service in-process on an
# ephemeral loopback port. Without one: the local service alone on 127.0.0.1, with the
# configuration under the user's home (~/.config/quendrial, or $QUENDRIAL_CONFIG_DIR); it prints
# the base URL with the token once it listens (open it in a browser for the web interface);
# Ctrl+C stops it.
BIND ?= 127.0.0.1:47832
run: build-programs
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./$(PROGRAMS_DIR)/apps/quendrial/quendrial; \
	else \
	  ./$(PROGRAMS_DIR)/apps/quendrial-service/quendrial-service --bind $(BIND) --static-dir web/dist; \
	fi

bench: deps
	cmake --preset release -DVARMELLO_WERROR=$(WERROR)
	cmake --build --preset release -j $(JOBS)
	bash bench/run-all

clean:
	rm -rf build

# What `make run` builds (both programs, whatever the display, and the web build), installed
# under PREFIX (DESTDIR, when set, is put before every path: a staged install); and the same as a
# Debian package, $(PROGRAMS_DIR)/quendrial_VERSION_ARCH.deb (cmake/Install.cmake,
# cmake/Package.cmake).
PREFIX ?= /usr/local
.PHONY: install package
install: configure-programs
	cmake --build $(PROGRAMS_DIR) -j $(JOBS) --target quendrial quendrial-service web
	DESTDIR="$(DESTDIR)" cmake --install $(PROGRAMS_DIR) --prefix "$(PREFIX)"

package: configure-programs
	cmake --build $(PROGRAMS_DIR) -j $(JOBS) --target quendrial quendrial-service web
	cd $(PROGRAMS_DIR) && cpack -G DEB
