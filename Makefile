# make run [PROGRAM=name]   build and run one program (planeanim by default), nothing else
# make build                build the programs, somrun, and the tests if their packages are there
# make test                 install what the tests need, build everything, run every test,
#                           then the checks below
# make bench                build and run the benchmarks (not part of the tests), then
#                           make bench-reals
# make bench-reals          every program's training, and single operations, with the x87
#                           real and the software real side by side, their ratios against
#                           the aims (bench/compare-reals)
# make bench-programs       the eight programs timed end to end under Xvfb (docs/performance.md)
# make pictures             rewrite the README's pictures in docs/images
# make web                  build the web edition and copy the page to docs/web/index.html
# make web-build            build the web edition only (build-web/som-demos.html)
# make install [PREFIX=dir]  install the programs, somrun and the man pages (/usr/local)
# make aarch64              cross-build somrun and the engine's tests for 64-bit ARM
#                           (build-aarch64; the arm64 libraries come with tools/setup test)
# make package              build/som-demos_1.0.0_amd64.deb
# make reliability          copy the figures of the last make test (build/reliability.md)
#                           into docs/reliability.md
#
# The checks make test runs after the tests, each on its own:
# make test-asan            the unit and somrun tests built with ASan and UBSan (build-asan)
# make test-tsan            the same with TSan (build-tsan)
# make test-soft            every test with the software extended real in place of the x87
#                           long double (build-soft)
# make test-aarch64         every golden run under qemu-aarch64: the same weights and
#                           pictures to the bit; and the engine's unit tests there
# make test-web             the web edition in Chromium: golden runs, console, page (build-web)
# make test-fuzz            a short fuzzing run of the terminal input and somrun's command
#                           line, when clang++-14 is there (build-fuzz; docs/fuzzing.md)
# make clean-checks         remove the trees of those checks
PROGRAM ?= planeanim
BUILD   ?= build
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local

SOFT_BUILD   ?= build-soft
ARM_BUILD    ?= build-aarch64
ARM_RUN       = qemu-aarch64 -L /usr/aarch64-linux-gnu
ASAN_BUILD   ?= build-asan
TSAN_BUILD   ?= build-tsan
FUZZ_BUILD   ?= build-fuzz
WEB_BUILD    ?= build-web
FUZZ_CXX     ?= clang++-14
FUZZ_SECONDS ?= 60
FUZZERS       = keys_fuzz somrun_args_fuzz

.PHONY: all deps test-deps web-deps web web-build test-web configure build run test bench bench-reals bench-programs \
        pictures install package reliability clean test-asan test-tsan test-fuzz test-soft aarch64 \
        test-aarch64 test-aarch64-units clean-checks

all: build

deps:
	@tools/setup

test-deps:
	@tools/setup test

web-deps:
	@tools/setup web

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Configured again when the tests' packages have come since (CMake looks for what it
# did not find before); a configured tree with its tests costs nothing here.
configure: $(BUILD)/CMakeCache.txt
	@grep -q '^GTest_DIR:PATH=.*-NOTFOUND' $(BUILD)/CMakeCache.txt && \
	    cmake -S . -B $(BUILD) >/dev/null || true

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM)
	$(BUILD)/bin/$(PROGRAM)

# Every run's JUnit file keeps the whole output of each test, which carries the figures
# the test recorded; the report of the run is made from them and the fuzzing logs.
CTEST = ctest --output-on-failure -j $(JOBS) --output-junit junit.xml --test-output-size-passed 1000000

test: test-deps build
	$(CTEST) --test-dir $(BUILD)
	@$(MAKE) --no-print-directory test-web
	@$(MAKE) --no-print-directory test-soft
	@$(MAKE) --no-print-directory test-aarch64
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory test-fuzz
	tools/reliability-report $(BUILD)/junit.xml $(ASAN_BUILD)/junit.xml $(TSAN_BUILD)/junit.xml \
	    $(FUZZ_BUILD)/*_fuzz.log >$(BUILD)/reliability.md.new
	mv $(BUILD)/reliability.md.new $(BUILD)/reliability.md
	@echo "the figures of this run: $(BUILD)/reliability.md"

reliability:
	cp $(BUILD)/reliability.md docs/reliability.md

bench: test-deps build
	$(BUILD)/bin/engine_bench
	@$(MAKE) --no-print-directory bench-reals

bench-reals: test-deps build $(SOFT_BUILD)/CMakeCache.txt
	cmake --build $(SOFT_BUILD) -j $(JOBS) --target training_bench
	bench/compare-reals $(BUILD)/bin/training_bench $(SOFT_BUILD)/bin/training_bench

bench-programs: test-deps build
	bench/measure-programs --bin $(BUILD)/bin

pictures: build
	@tools/setup pictures
	tools/make-pictures

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)

# --- The software real: the whole suite again, every Real computed by SoftReal with
# integer operations only, as on a processor without the x87 format. The goldens and
# the weights must come out the same to the bit.
$(SOFT_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SOFT_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOM_SOFT_REAL=ON

test-soft: test-deps $(SOFT_BUILD)/CMakeCache.txt
	cmake --build $(SOFT_BUILD) -j $(JOBS)
	$(CTEST) --test-dir $(SOFT_BUILD) --no-tests=error

# --- 64-bit ARM, where long double is not the x87 format and Real is the software real:
# cross-built without SDL2 (somrun and the tests that need no window), run under user-mode
# emulation (ctest through the toolchain's emulator).
$(ARM_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ARM_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake

aarch64: test-deps $(ARM_BUILD)/CMakeCache.txt
	cmake --build $(ARM_BUILD) -j $(JOBS)

# The unit tests there but the four that check a run-time error's exit status from a
# forked child (EXPECT_EXIT): under qemu-user the forked child spins inside the emulator
# and never ends. They run natively in both x86 trees; test-aarch64-units tries all of
# them. Every kind of fault is still checked there, from outside the process
# (tests/check-faults, a test of its own).
ARM_DEATH_TESTS = RunTimeError20|OverflowIs2

test-aarch64: aarch64
	tools/check-golden $(ARM_RUN) $(ARM_BUILD)/bin/somrun
	$(CTEST) --test-dir $(ARM_BUILD) --no-tests=error --timeout 120 -E '$(ARM_DEATH_TESTS)'

test-aarch64-units: aarch64
	$(CTEST) --test-dir $(ARM_BUILD) --no-tests=error

# --- Sanitizer trees. They build the target sanitized_tests only: every test but those
# that drive the eight programs end to end, which ctest then lists as <target>_NOT_BUILT
# and which are skipped here, as are the package test and memcheck (valgrind cannot run
# a sanitized program, and would check the same memory again). Every report ends its
# process with a failure status.
SANITIZED_SKIP = _NOT_BUILT$$|^package$$|^memcheck$$

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOM_SANITIZE=address

$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOM_SANITIZE=thread

# Leaks: window_test leaves the X connection of a server it killed open on purpose
# (closing a dead connection only fails again), with what Xlib and xcb allocated for it.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
           LSAN_OPTIONS=suppressions=$(abspath $(ASAN_BUILD))/lsan.supp \
           UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Mutexes: on a connection whose server is gone, libX11 (1.8) comes back from XSync having
# unlocked the display's mutex when it no longer held it; window_test's own connection
# meets that when the test kills its server.
# TSan holds a signal sent to the process until the thread that took it enters one of the
# calls it watches, and can hold it for good (a known limitation of its runtime): once in a
# loaded run the SIGTERM of this test never reached the program. The test runs in the
# three other trees.
TSAN_SKIP = AFatalSignalGivesTheTerminalBackAndKillsTheProgram
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(abspath $(TSAN_BUILD))/tsan.supp

test-asan: test-deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target sanitized_tests
	@printf '%s\n' 'leak:libX11.so' 'leak:libxcb.so' >$(ASAN_BUILD)/lsan.supp
	$(ASAN_ENV) $(CTEST) --test-dir $(ASAN_BUILD) --no-tests=error -E '$(SANITIZED_SKIP)'

test-tsan: test-deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target sanitized_tests
	@printf '%s\n' 'mutex:libX11.so' >$(TSAN_BUILD)/tsan.supp
	$(TSAN_ENV) $(CTEST) --test-dir $(TSAN_BUILD) --no-tests=error -E '$(SANITIZED_SKIP)|$(TSAN_SKIP)'

# --- Fuzzing: each target for FUZZ_SECONDS from the committed seeds (and what earlier
# runs here found, in $(FUZZ_BUILD)/corpus). A crash, a leak, a failed check, an input
# slower than 10 s or an allocation over 64 MB fails; the input is kept in
# $(FUZZ_BUILD)/crashes.
test-fuzz:
	@if ! command -v $(FUZZ_CXX) >/dev/null 2>&1; then \
	    echo "test-fuzz: skipped, there is no $(FUZZ_CXX)"; exit 0; fi; \
	set -e; \
	rm -f $(FUZZ_BUILD)/*_fuzz.log; \
	test -f $(FUZZ_BUILD)/CMakeCache.txt || \
	    cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX); \
	cmake --build $(FUZZ_BUILD) -j $(JOBS); \
	for f in $(FUZZERS); do \
	    mkdir -p $(FUZZ_BUILD)/corpus/$$f $(FUZZ_BUILD)/crashes; \
	    echo "fuzzing $$f for $(FUZZ_SECONDS) s"; \
	    if $(FUZZ_BUILD)/$$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -malloc_limit_mb=64 \
	           -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/crashes/$$f- \
	           $(FUZZ_BUILD)/corpus/$$f fuzz/corpus/$$f >$(FUZZ_BUILD)/$$f.log 2>&1; then \
	        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^Done' $(FUZZ_BUILD)/$$f.log; \
	    else \
	        tail -n 60 $(FUZZ_BUILD)/$$f.log; \
	        echo "$$f failed; the input is in $(FUZZ_BUILD)/crashes, the log in $(FUZZ_BUILD)/$$f.log"; \
	        exit 1; \
	    fi; \
	done

# --- The web edition: the programs compiled to WebAssembly with Emscripten (its link
# step runs a script that wants Debian's Node.js modules), one page around them.
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs

$(WEB_BUILD)/CMakeCache.txt:
	$(EMSCRIPTEN_ENV) emcmake cmake -S web -B $(WEB_BUILD) >/dev/null

web-build: web-deps $(WEB_BUILD)/CMakeCache.txt
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

web: web-build
	mkdir -p docs/web
	cp $(WEB_BUILD)/som-demos.html docs/web/index.html

# Playwright drives the machine's own Chromium (never a browser of its own download).
test-web: test-deps build web-build
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	PAGE=$(abspath $(WEB_BUILD))/som-demos.html COMMITTED_PAGE=$(abspath docs/web/index.html) \
	    SOMRUN=$(abspath $(BUILD))/bin/somrun node --test tests/web/

clean-checks:
	rm -rf $(SOFT_BUILD) $(ARM_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
