# make run   - builds the release program if needed and starts it (ARGS="..." passed on)
# make test  - builds and runs every test: normal, ASan+UBSan, and ThreadSanitizer builds
# make bench - builds and runs the benchmarks (by hand, not part of make test)
# make fuzz  - builds the fuzz targets with clang/libFuzzer and runs each for FUZZ_SECONDS,
#              as many at once as there are processors
# Each first installs what it needs and the machine lacks: .ci/deps run for make run,
# .ci/deps test for the others.
JOBS ?= $(shell nproc)
# The source tree's top, wherever make is run from (make -f .../Makefile).
TOP := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
# cmake --build runs make again beneath this one, which would announce every directory
# it enters; MAKEFLAGS reaches those makes through the environment.
MAKEFLAGS += --no-print-directory
ARGS ?=
FUZZ_SECONDS ?= 60
CTEST_FLAGS ?= --output-on-failure -j $(JOBS) --timeout 600

.PHONY: run test test-normal test-asan test-tsan bench fuzz clean format deps-run deps-test

deps-run:
	@$(TOP)/.ci/deps run

deps-test:
	@$(TOP)/.ci/deps test

# The program alone needs no GoogleTest: a build made by make run has no tests, until a
# test target configures them in.
run: deps-run
	@test -f build/CMakeCache.txt || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMODES_BUILD_TESTS=OFF
	@cmake --build build -j $(JOBS) --target modes-console modes-station modes-decode
	./build/modes-console $(ARGS)

test: test-normal test-asan test-tsan

test-normal: deps-test
	@grep -qx 'MODES_BUILD_TESTS:BOOL=ON' build/CMakeCache.txt 2>/dev/null || \
	  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMODES_BUILD_TESTS=ON
	cmake --build build -j $(JOBS)
	ctest --test-dir build $(CTEST_FLAGS)

test-asan: deps-test
	@test -f build-asan/CMakeCache.txt || cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMODES_SANITIZE=address
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan $(CTEST_FLAGS)

test-tsan: deps-test
	@test -f build-tsan/CMakeCache.txt || cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DMODES_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan -L threads $(CTEST_FLAGS)

bench: deps-test
	@test -f build-bench/CMakeCache.txt || cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMODES_BUILD_BENCH=ON -DMODES_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*_bench; do echo "== $$b"; $$b || exit 1; done
	@echo "== bench/extraction.sh"; bench/extraction.sh build-bench/modes-console
	@echo "== bench/live_rss.sh"; bench/live_rss.sh build-bench/modes-console
	@echo "== bench/batch_decode.sh"; bench/batch_decode.sh build-bench/modes-decode build-bench/bench/batch_frames

fuzz: deps-test
	@test -f build-fuzz/CMakeCache.txt || CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS)
	./fuzz/run-all $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
