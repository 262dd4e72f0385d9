# Two commands do everything on a fresh Debian 12 machine:
#   make run   installs missing packages, builds, starts the client
#   make test  same set-up, builds with AddressSanitizer + UBSan, runs every test
#   make tsan  builds with ThreadSanitizer and runs the engine test programs (not part of CI: slow)
#   make fuzz  installs clang and libFuzzer too, builds the fuzz targets under fuzz/ (build-fuzz/fuzz/)
JOBS ?= $(shell nproc)
ARGS ?=
# A new build folder is made for Ninja, which starts every test program's compiles as soon as their headers
# allow, not after each library; a folder made earlier keeps the generator it was made with.
export CMAKE_GENERATOR ?= Ninja

.PHONY: run test tsan build deps fuzz-deps bench fuzz clean

deps:
	@./scripts/install-deps

# clang and its libFuzzer runtime, on top of what the other targets need
fuzz-deps:
	@./scripts/install-deps fuzz

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF >/dev/null
	cmake --build build -j $(JOBS)

run: build
	./scripts/run-client build/Quorvane $(ARGS)

test: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	JOBS=$(JOBS) ./scripts/run-tests build-asan

tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=OFF \
	  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
	  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
	cmake --build build-tsan -j $(JOBS)
	./scripts/run-tsan build-tsan

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS) --target benchmarks
	./scripts/run-benchmarks build-bench

fuzz: fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	@echo "Fuzzers are in build-fuzz/fuzz/; run one with e.g. build-fuzz/fuzz/<name> -max_total_time=60"

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
