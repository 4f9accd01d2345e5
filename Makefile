# The two commands of the README, plus the benchmarks.
PRESET ?= dev
WERROR ?= OFF
JOBS ?= $(shell nproc)

.PHONY: deps configure build build-programs test bench run clean

deps:
	bash scripts/install-deps

configure: deps
	cmake --preset $(PRESET) -DVARMELLO_WERROR=$(WERROR)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# What `make run` needs: the two programs and the web build, not the tests and benchmarks.
build-programs: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target quendrial quendrial-service web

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
	  ./build/$(PRESET)/apps/quendrial/quendrial; \
	else \
	  ./build/$(PRESET)/apps/quendrial-service/quendrial-service --bind $(BIND) --static-dir web/dist; \
	fi

bench: deps
	cmake --preset release -DVARMELLO_WERROR=$(WERROR)
	cmake --build --preset release -j $(JOBS)
	bash bench/run-all

clean:
	rm -rf build
