# The commands a newcomer runs: `make run` and `make test`.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
PACKAGES    = cmake ninja-build g++ libgtest-dev libncurses-dev tmux dpkg-dev libexpat1-dev libxml2-dev librsvg2-bin chromium
# The browser test's driver (tests/browser), installed from its lock file.
BROWSER_TESTS = tests/browser

TSAN_BUILD   ?= build-tsan
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1
CLANGXX     := $(shell command -v clang++ 2>/dev/null)
# ON turns every warning of the builds into an error (as CI does).
WERROR      ?= OFF
CLANG_FORMAT ?= $(shell command -v clang-format 2>/dev/null)
# The C++ files that .clang-format lays out.
FORMATTED    = $(shell find src tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)

.PHONY: deps build run test tsan bench fuzz fuzz-build format format-check install package clean

# Installs the Debian packages the build and the tests need, when any is
# missing (node and npm from Debian only where there are none), then the
# browser test's npm packages as its lock file has them.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	command -v npm >/dev/null 2>&1 || missing="$$missing nodejs npm"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y $$missing; \
	fi
	@[ -d $(BROWSER_TESTS)/node_modules/playwright-core ] || \
	  npm ci --prefix $(BROWSER_TESTS) --no-audit --no-fund

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_SANITIZE=OFF -DZV_WERROR=$(WERROR)
	cmake --build $(BUILD) --target zendrovar -j $(JOBS)

# Starts the program on the sample sites, in a working folder of its own
# (it works in the current directory), so that the files in git never
# change: the samples are copied there when missing and kept afterwards.
SITES = $(BUILD)/sites
run: build
	mkdir -p $(SITES)
	for f in examples/*.XMT examples/*.RCV; do [ -e $(SITES)/$${f##*/} ] || cp $$f $(SITES)/; done
	cd $(SITES) && $(CURDIR)/$(BUILD)/zendrovar

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
# The end-to-end tests drive the program binary of the same build,
# $(TEST_BUILD)/zendrovar, in tmux. The Release build comes first so that
# its warnings are seen too. deps installed the browser, so the browser test
# fails here if it cannot start it, rather than counting as skipped.
test: build format-check
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DZV_WERROR=$(WERROR)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1 ZV_BROWSER_REQUIRED=1 ctest --output-on-failure -j $(JOBS)
ifneq ($(CLANGXX),)
	$(MAKE) --no-print-directory fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) smoke
else
	@echo "clang++ not found: the fuzz targets' smoke run is skipped"
endif

# Every test but the end-to-end ones (those drive the program in tmux or a
# pseudo-terminal, not threads of the test process) under ThreadSanitizer: the engine's runs and
# the pool on any number of threads, F10, signals and failures during
# parallel runs, suggest's sweeps and whatever else starts threads. They
# run in TSAN_SHARDS processes at once; any report of a race fails the run
# and shows that shard's output (kept in $(TSAN_BUILD)/tsan-N.log).
TSAN_TESTS  ?= -E2e*
TSAN_SHARDS ?= $(JOBS)
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_SANITIZE=OFF -DZV_TSAN=ON -DZV_WERROR=$(WERROR)
	cmake --build $(TSAN_BUILD) --target zendrovar_tests -j $(JOBS)
	cd $(TSAN_BUILD) && rm -f tsan-*.log && seq 0 $$(($(TSAN_SHARDS) - 1)) | xargs -P $(TSAN_SHARDS) -I{} sh -c \
	  'GTEST_TOTAL_SHARDS=$(TSAN_SHARDS) GTEST_SHARD_INDEX={} TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
	   tests/zendrovar_tests --gtest_filter="$(TSAN_TESTS)" >tsan-{}.log 2>&1 || { cat tsan-{}.log; exit 1; }'
	@cat $(TSAN_BUILD)/tsan-*.log | awk '/^\[  PASSED  \]/ { n += $$4 } END { print "ThreadSanitizer: " n " tests passed, no race" }'

# Fails on any C++ file that clang-format would change, and names them. The
# tree is laid out by clang-format 14; other versions break some lines
# otherwise, so they are not asked.
format-check:
	@if [ -z "$(CLANG_FORMAT)" ]; then echo "clang-format not found: the layout check is skipped"; exit 0; fi; \
	version=$$($(CLANG_FORMAT) --version | sed -n 's/.*version \([0-9]*\).*/\1/p'); \
	if [ "$$version" != 14 ]; then echo "clang-format $$version is not 14: the layout check is skipped"; exit 0; fi; \
	changed=""; \
	for f in $(FORMATTED); do $(CLANG_FORMAT) --style=file "$$f" | cmp -s - "$$f" || changed="$$changed $$f"; done; \
	if [ -n "$$changed" ]; then echo "clang-format would change:$$changed (make format lays them out)"; exit 1; fi

# Lays out every C++ file as .clang-format says.
format:
	@[ -n "$(CLANG_FORMAT)" ] || { echo "clang-format not found"; exit 1; }
	$(CLANG_FORMAT) -i $(FORMATTED)

bench: build
	cmake --build $(BUILD) --target zendrovar_bench zendrovar_sweep_bench zendrovar_format_bench \
		zendrovar_orders_bench zendrovar_cores_bench zendrovar_plan_bench zendrovar_signals_bench -j $(JOBS)
	$(BUILD)/bench/zendrovar_bench
	$(BUILD)/bench/zendrovar_sweep_bench
	$(BUILD)/bench/zendrovar_format_bench
	$(BUILD)/bench/zendrovar_orders_bench
	$(BUILD)/bench/zendrovar_cores_bench
	$(BUILD)/bench/zendrovar_plan_bench
	$(BUILD)/bench/zendrovar_signals_bench

# The libFuzzer targets (clang only), each run for FUZZ_SECONDS on
# FUZZ_WORKERS cores; see fuzz/run.sh. Without clang there is nothing to run.
fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_FUZZ=ON -DZV_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) --target zendrovar_fuzz -j $(JOBS)

ifneq ($(CLANGXX),)
fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS)
else
fuzz:
	@echo "clang++ not found: the fuzz targets need clang and libFuzzer; nothing fuzzed"
endif

# The program and its man page under $(PREFIX)/bin and $(PREFIX)/share/man/man1.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same, in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
