# The two commands of the README:
#   make run   installs what is missing, builds the program, and runs the
#              screensaver (without a display: for a few seconds on a virtual
#              one, saving what it drew)
#   make test  the same set-up, a check that every C++ file is formatted as
#              .clang-format says, then every test (GUI ones under Xvfb), the
#              unit and GUI tests again under AddressSanitizer + UBSan (with
#              LeakSanitizer), and the fuzzers
.PHONY: all deps configure program build run test test-release test-asan test-fuzz format format-check bench clean

JOBS    ?= $(shell nproc)
BUILD   ?= build/release
ASAN    ?= build/asan
FUZZ    ?= build/fuzz
FUZZ_SECONDS ?= 60
# Where `make run` saves what the clock drew when there is no display.
SCREENSHOT ?= build/screenshot.png
XVFB    := xvfb-run -a -s "-screen 0 1280x720x24"
# Leaks inside the system's font and toolkit libraries are theirs, not ours.
export LSAN_OPTIONS := suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1
# GCC 12's sanitizer runtime takes a dynamic TLS block that happens to start
# 16 bytes into a page for one with a pre-2.25 glibc header, and records a
# range read from the two words before it; the leak checker's tracer then
# crashes scanning that range at exit ("Tracer caught signal 11"), after the
# test passed. Not intercepting __tls_get_addr records no such range; the
# blocks left unscanned are those of libraries loaded at run time, chiefly
# the GL driver, whose leaks are suppressed anyway.
export ASAN_OPTIONS := intercept_tls_get_addr=0

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The program alone, with what it links: all that `make run` needs.
program: configure
	cmake --build $(BUILD) --target quillmere-tindravel -j $(JOBS)

# Everything: the program, the tests, the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Without a display the screensaver runs on a virtual one until the clock is
# drawn, and what it drew is saved as $(SCREENSHOT).
run: program
	@if [ -n "$$DISPLAY" ]; then $(BUILD)/windows/quillmere-tindravel $(ARGS); \
	else scripts/run-without-display $(BUILD)/windows/quillmere-tindravel $(SCREENSHOT) $(ARGS); fi

test: format-check test-release test-asan test-fuzz

test-release: build
	ctest --test-dir $(BUILD) -L unit --output-on-failure -j $(JOBS)
	$(XVFB) ctest --test-dir $(BUILD) -L gui --output-on-failure

test-asan: deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=ON -DQUILLMERE_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) -L unit --output-on-failure -j $(JOBS)
	$(XVFB) ctest --test-dir $(ASAN) -L gui -E '^e2e[.]' --output-on-failure

test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLMERE_FUZZ=ON -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCH=OFF
	cmake --build $(FUZZ) -j $(JOBS)
	scripts/run-fuzzers $(FUZZ) $(FUZZ_SECONDS)

# Every C++ file of the tree, as .clang-format writes it.
SOURCES = git ls-files -- '*.cpp' '*.h'
format-check: deps
	@$(SOURCES) | xargs clang-format --dry-run --Werror
format: deps
	@$(SOURCES) | xargs clang-format -i

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build
