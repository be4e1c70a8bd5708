# Thin wrapper: install what is missing, configure, build, then run or test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WERROR ?= $(if $(KAVERO_WERROR),$(KAVERO_WERROR),OFF)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

PREFIX ?= /usr/local
ARCH ?=

.PHONY: all deps configure build run test install deb test-arm64 clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(if $(wildcard $(BUILD)/CMakeCache.txt),,$(GENERATOR)) \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVERO_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/kavero $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

deb:
	@bash scripts/deb.sh $(ARCH)

test-arm64:
	@bash scripts/test-arm64.sh

clean:
	@rm -rf $(BUILD)
