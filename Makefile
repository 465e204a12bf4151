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

.PHONY: run test bench fuzz tsan tsan-net deps clean format format-check

deps:
	@./scripts/deps.sh

# The game plays against the loopback cloud service (tools/cloud_server): started here with TLS over
# the demo's served set, stopping by itself after 600 s at most, and ended by its process id when the
# game ends.
CLOUD_RUN := build/release/cloud_run

run: deps
	@cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS) --target qvgame demo_pack cloud_server
	@echo "run: each frame goes to $(SRC)/build/frames/frame_NNNNNN.png"
	@rm -rf $(CLOUD_RUN) && mkdir -p $(CLOUD_RUN)
	@build/release/tools/cloud_server --serve build/release/demo/cloud --tls --cert-dir $(CLOUD_RUN) \
	  --port-file $(CLOUD_RUN)/port --max-seconds 600 --log $(CLOUD_RUN)/requests.log & server=$$!; \
	for i in $$(seq 100); do [ -s $(CLOUD_RUN)/port ] && break; sleep 0.1; done; \
	build/release/game/qvgame --input demo/input/demo.input --png-dir build/frames \
	  --cloud-url https://127.0.0.1:$$(cat $(CLOUD_RUN)/port)/1/syncfs/ --cloud-ca $(CLOUD_RUN)/ca.pem \
	  $(if $(DISPLAY)$(WAYLAND_DISPLAY),--window); status=$$?; \
	kill $$server 2>/dev/null; wait $$server 2>/dev/null; exit $$status

# The sanitizer build compiles with clang: its instrumented code takes half the time gcc's does, and
# that build is most of `make test`. A tree configured with another compiler is made anew.
# `make test` checks the formatting first (seconds), then builds and runs every test under ASan and
# UBSan, then the networking tests' threaded suites under ThreadSanitizer (tsan-net).
ASAN_CXX := clang++
test: deps format-check
	@if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*$(ASAN_CXX)$$' build/asan/CMakeCache.txt; \
	  then echo "test: build/asan was configured with another compiler: made anew"; rm -rf build/asan; fi
	@cmake -S . -B build/asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=$(ASAN_CXX) -DQV_UNITY_LIBRARIES=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@ctest --test-dir build/asan -j $(JOBS) --output-on-failure -LE slow
	@$(MAKE) --no-print-directory tsan-net

# The networking tests' ThreadSanitizer label, the cheapest way: only the program of the net's threaded
# suites is built, with the libraries it links (no tool), unoptimised with line tables, and run. gcc,
# as `make tsan`: its shared runtime lets the engine heap keep its operator new, which clang's static
# one would clash with. `make tsan` builds and runs every threaded suite.
tsan-net: deps
	@cmake -S . -B build/tsan-net $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON \
	  -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" >/dev/null
	@cmake --build build/tsan-net -j $(JOBS) --target net_thread_tests_suites
	@ctest --test-dir build/tsan-net -j $(JOBS) --output-on-failure -L tsan -R '^net\.'

# Each program times its cases, then counts the instructions of the cases whose aim is on instructions
# under valgrind's callgrind (JOBS copies at once; bench/InstructionCount.h), and adds a line a
# bound to the summary; the table judges every aim from a figure of this run. A program that fails,
# or a case of one, is a failed row, and fails the target (scripts/bench_run.sh).
bench:
	@./scripts/deps.sh bench
	@cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON >/dev/null
	@cmake --build build/release -j $(JOBS)
	@QV_BENCH_JOBS=$(JOBS) scripts/bench_run.sh build/release/bench_summary.tsv build/release/bench/bench_*

fuzz: deps
	@cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQV_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

tsan: deps
	@cmake -S . -B build/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS)
	@ctest --test-dir build/tsan -j $(JOBS) --output-on-failure -L tsan

# The engine's own sources: the tracked ones in a git tree, else every one under the tree's folders.
SOURCES_CMD := if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then git ls-files -z '*.cpp' '*.h'; \
  else find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0; fi

# Formats the engine's own sources with .clang-format.
format: deps
	@$(SOURCES_CMD) | xargs -0 -r clang-format -i

# Fails, naming the lines, when a source differs from what `make format` would make of it (`make
# test` runs it first; seconds).
format-check: deps
	@$(SOURCES_CMD) | xargs -0 -r -n 100 -P $(JOBS) clang-format --dry-run -Werror --ferror-limit=1 \
	  || { echo "format-check: sources differ from .clang-format: run make format"; exit 1; }

clean:
	rm -rf build
