# The two commands a person needs: `make run` and `make test`.
# Each installs what is missing, configures, builds, then runs.

SHELL := /bin/bash
SRC := $(abspath .)
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(SRC)
export CCACHE_NOHASHDIR := 1
# The test programs compile with a precompiled GoogleTest header; ccache caches those units too.
export CCACHE_SLOPPINESS := pch_defines,time_macros

CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: run test bench fuzz tsan deps clean format

deps:
	@./scripts/deps.sh

run: deps
	@cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS) --target qvgame demo_pack
	@echo "run: each frame goes to $(SRC)/build/frames/frame_NNNNNN.png"
	@build/release/platform/qvgame --input demo/input/demo.input --png-dir build/frames \
	  $(if $(DISPLAY)$(WAYLAND_DISPLAY),--window)

test: deps
	@cmake -S . -B build/asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@ctest --test-dir build/asan -j $(JOBS) --output-on-failure -LE slow

bench: deps
	@cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON >/dev/null
	@cmake --build build/release -j $(JOBS)
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

fuzz: deps
	@cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQV_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

tsan: deps
	@cmake -S . -B build/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS)
	@ctest --test-dir build/tsan -j $(JOBS) --output-on-failure -L tsan

# Formats the engine's own sources with .clang-format (CI does not check formatting).
format: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
