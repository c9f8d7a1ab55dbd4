# The two commands of the README:
#   make run   installs what is missing, builds, and runs the screensaver
#   make test  the same set-up, a check that every C++ file is formatted as
#              .clang-format says, then every test (GUI ones under Xvfb), the
#              unit and GUI tests again under AddressSanitizer + UBSan (with
#              LeakSanitizer), and the fuzzers
.PHONY: all deps build run test test-release test-asan test-fuzz format format-check bench clean

JOBS    ?= $(shell nproc)
BUILD   ?= build/release
ASAN    ?= build/asan
FUZZ    ?= build/fuzz
FUZZ_SECONDS ?= 60
XVFB    := xvfb-run -a -s "-screen 0 1280x720x24"
# Leaks inside the system's font and toolkit libraries are theirs, not ours.
export LSAN_OPTIONS := suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY" ]; then $(BUILD)/windows/quillmere-tindravel $(ARGS); \
	else echo "No DISPLAY: running under Xvfb"; $(XVFB) $(BUILD)/windows/quillmere-tindravel $(ARGS); fi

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
