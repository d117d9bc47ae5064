# Short names over the trees of CMakePresets.json (native in build/, the others in build-TREE/):
#   make run [PROGRAM=name]   build the programs and somrun (no tests), then run one program
#                             (planeanim by default), with no build chatter before it
#   make build                the programs, somrun, and the tests if their packages are there
#   make test                 every tree's tests in turn, then the figures of the run in
#                             build/reliability.md (make reliability copies them to docs/)
#   make test-TREE            one tree's: soft (the software real), aarch64 (under qemu),
#                             windows (under wine), asan, tsan, web (in Chromium), fuzz
#                             (FUZZ_SECONDS each, 60)
#   make aarch64 | web-build  build the ARM tree | the web edition (build-web/som-demos.html)
#   make windows              the Windows tree, and dist/som-demos-VERSION-windows-x86_64.zip
#   make web                  and copy the page to docs/web/index.html
#   make bench | bench-reals  the engine against its floors, then the trainings and single
#                             operations in the x87 and the software real side by side, their
#                             ratios against the aims | those alone
#   make bench-programs       the eight programs timed end to end under Xvfb
#   make bench-web            the page in Chromium and Firefox: load to a first pause, the
#                             longest busy stretch of its thread, the progress it shows
#   make pictures | install [PREFIX=dir] | package | clean | clean-checks (all but build/)
#   (install and package build only what they install: the programs, somrun, the man pages)
PROGRAM      ?= planeanim
PREFIX       ?= /usr/local
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CTEST         = ctest -j $(JOBS) --preset
# The one list of the programs.
PROGRAMS     := $(shell sed -n 's/^ *PROGRAM(\([a-z0-9_]*\)).*/\1/p' programs/list.h)
# Runs a command silently, and shows all it said only if it fails.
QUIETLY       = sh -c 'out=$$("$$@" 2>&1) || { status=$$?; printf "%s\n" "$$out" >&2; exit $$status; }' quietly

# One clear line, before anything is built, for a program that is not one.
ifneq ($(filter run,$(MAKECMDGOALS)),)
ifneq ($(filter-out $(PROGRAMS),$(PROGRAM))$(words $(PROGRAM)),1)
$(error PROGRAM=$(PROGRAM) is not a program; the programs are $(PROGRAMS))
endif
endif

.PHONY: all deps test-deps web-deps configure build run test test-soft test-asan test-tsan aarch64 \
        test-aarch64 windows test-windows web-build web test-web test-fuzz bench bench-reals bench-programs \
        bench-web pictures installable install package reliability clean clean-checks
all: build
deps: ; @tools/setup
test-deps: ; @tools/setup test
web-deps: ; @tools/setup web
build/CMakeCache.txt: ; @$(QUIETLY) cmake --preset native
build-%/CMakeCache.txt: ; cmake --preset $*
# Configured again when the tests' packages have come since (CMake looks again for what it
# did not find); a tree that has them costs nothing here.
configure: build/CMakeCache.txt
	@grep -q '^GTest_DIR:PATH=.*-NOTFOUND' build/CMakeCache.txt && cmake --preset native >/dev/null || true
build: deps configure
	cmake --build --preset native -j $(JOBS)
run: deps build/CMakeCache.txt
	@echo "building the programs and somrun into build/bin/ ..."
	@$(QUIETLY) cmake --build --preset native -j $(JOBS) --target installable
	@build/bin/$(PROGRAM)
test: test-deps build
	$(CTEST) native
	@for tree in web soft aarch64 windows asan tsan fuzz; do $(MAKE) --no-print-directory test-$$tree || exit 1; done
	tools/reliability-report build/junit.xml build-asan/junit.xml build-tsan/junit.xml \
	    build-fuzz/*_fuzz.log >build/reliability.md.new
	mv build/reliability.md.new build/reliability.md
	@echo "the figures of this run: build/reliability.md"
test-soft test-asan test-tsan: test-%: test-deps build-%/CMakeCache.txt
	cmake --build --preset $* -j $(JOBS)
	$(CTEST) $*
aarch64: test-deps build-aarch64/CMakeCache.txt
	cmake --build --preset aarch64 -j $(JOBS)
test-aarch64: aarch64
	$(CTEST) aarch64
windows: test-deps build-windows/CMakeCache.txt
	cmake --build --preset windows -j $(JOBS)
# The unit tests under wine, then the Windows executables driven from the native tree.
test-windows: windows build
	$(CTEST) windows
	$(CTEST) wine
web-build: web-deps build-web/CMakeCache.txt
	cmake --build --preset web -j $(JOBS)
web: web-build
	mkdir -p docs/web && cp build-web/som-demos.html docs/web/index.html
	@echo "docs/web/index.html: $$(wc -c <docs/web/index.html) bytes, $$(gzip -9c docs/web/index.html | wc -c) gzipped"
test-web: test-deps build web-build
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	$(CTEST) web
test-fuzz: ; JOBS=$(JOBS) fuzz/run $(FUZZ_SECONDS)
bench: test-deps build
	xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" build/bin/engine_bench
	@$(MAKE) --no-print-directory bench-reals
bench-reals: test-deps build build-soft/CMakeCache.txt
	cmake --build --preset soft -j $(JOBS) --target training_bench
	bench/compare-reals build/bin/training_bench build-soft/bin/training_bench
bench-programs: test-deps build
	bench/measure-programs --bin build/bin
bench-web: test-deps web-build
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	node tests/web/bench.mjs build-web/som-demos.html
pictures: build
	@tools/setup pictures
	tools/make-pictures
installable: deps configure
	cmake --build --preset native -j $(JOBS) --target installable
install: installable
	cmake --install build --prefix $(PREFIX)
package: installable
	cd build && cpack -G DEB
reliability: ; cp build/reliability.md docs/reliability.md
clean: ; rm -rf build
clean-checks: ; rm -rf build-soft build-aarch64 build-windows dist build-asan build-tsan build-web build-fuzz
