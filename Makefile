# The two commands of the README, plus the benchmarks.
PRESET ?= dev
WERROR ?= OFF
JOBS ?= $(shell nproc)

.PHONY: deps configure build test bench clean

deps:
	bash scripts/install-deps

configure: deps
	cmake --preset $(PRESET) -DVARMELLO_WERROR=$(WERROR)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) --output-on-failure -j $(JOBS)

bench: deps
	cmake --preset release -DVARMELLO_WERROR=$(WERROR)
	cmake --build --preset release -j $(JOBS)
	bash bench/run-all

clean:
	rm -rf build
