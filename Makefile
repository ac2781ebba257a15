# Two commands do all the set-up on a fresh machine:
#   make run    installs what is missing, builds and starts Quillmere
#   make test   installs what is missing, builds and runs every test under AddressSanitizer and UBSan
#   make tsan   builds under ThreadSanitizer and runs the labels whose code starts threads
#   make fuzz   builds the fuzz harnesses with clang's libFuzzer and runs each for FUZZ_SECONDS
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_SLOPPINESS := time_macros
export CCACHE_NOHASHDIR := 1

.PHONY: setup run app test tests tsan bench fuzz clean

setup:
	scripts/setup

app: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target Quillmere

run: app
	build/release/Quillmere_artefacts/Release/Quillmere

tests: setup
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_TESTS=ON -DQM_SANITIZE=address
	cmake --build build/test -j $(JOBS)

test: tests
	scripts/run-tests build/test

# The labels whose code runs threads of its own.
TSAN_LABELS := engine|song|export|prep|plugins|audio

tsan: setup
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_TESTS=ON -DQM_SANITIZE=thread
	cmake --build build/tsan -j $(JOBS)
	scripts/run-tests build/tsan -L '$(TSAN_LABELS)'

bench: setup
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=ON
	cmake --build build/bench -j $(JOBS) --target qm_bench
	# The panel benchmarks need windows: without a display they run under a private X server.
	if [ -n "$$DISPLAY" ]; then build/bench/bench/qm_bench; else xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/bench/bench/qm_bench; fi

# Each harness for this long, FUZZ_JOBS at once (default 3, scripts/fuzz); FUZZ_SECONDS=10 for a quick look.
FUZZ_SECONDS ?= 600

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON -DQM_SANITIZE=address
	cmake --build build/fuzz -j $(JOBS)
	scripts/fuzz build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
