# The kit's entry points. `make test` and `make demo` do all set-up on a fresh machine.
JOBS ?= 2
GEN := -G Ninja
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: all setup build test test-normal test-asan test-tsan fuzz-smoke fuzz demo bench clean format \
        format-check lint install deb

all: build

setup:
	@bash scripts/setup.sh

build/build.ninja: | setup
	cmake -S . -B build $(GEN) $(CMAKE_FLAGS)

build: setup build/build.ninja
	cmake --build build -j $(JOBS)

test: setup format-check test-normal test-asan test-tsan fuzz-smoke

test-normal: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: setup
	cmake -S . -B build-asan $(GEN) -DKIT_SANITIZE=address -DKIT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# Threaded code (the serial link, the window station, the install worker) once more under TSan.
test-tsan: setup
	cmake -S . -B build-tsan $(GEN) -DKIT_SANITIZE=thread -DKIT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L threaded

build-fuzz/build.ninja: | setup
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(GEN) -DKIT_FUZZ=ON -DKIT_WERROR=OFF

# A bounded run of every fuzz target; `make fuzz FUZZ_SECONDS=3600` runs longer.
fuzz-smoke: setup build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS)
	bash scripts/run_fuzz.sh build-fuzz $(FUZZ_SECONDS)

fuzz: FUZZ_SECONDS = 1800
fuzz: fuzz-smoke

bench: build
	bash scripts/run_bench.sh build

# Programs, tools, manual pages, completion and documentation under PREFIX (bin/, share/...).
install: build
	cmake --install build --prefix $(PREFIX)

# The Debian package, made from build/ by CPack: build/deb/navkit_<version>_<arch>.deb.
deb: build
	cd build && cpack -G DEB -B deb

demo: build
	bash scripts/demo.sh build

format:
	bash -c 'source scripts/sources.sh && kit_sources | xargs -r clang-format -i'

# Every source formatted as .clang-format says; lists the files that are not. Run first by `make test`.
format-check: setup
	bash scripts/format_check.sh

# The naming rules of .clang-tidy over every source the build compiles.
lint: build
	JOBS=$(JOBS) bash scripts/lint.sh build

clean:
	rm -rf build build-asan build-tsan build-fuzz
