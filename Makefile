# Two commands do all the set-up on a fresh machine:
#   make run    installs what is missing, builds and starts Quillmere
#   make test   installs what is missing, builds and runs every test
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_SLOPPINESS := time_macros
export CCACHE_NOHASHDIR := 1

.PHONY: setup run app test tests bench clean

setup:
	scripts/setup

app: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target Quillmere

run: app
	build/release/Quillmere_artefacts/Release/Quillmere

tests: setup
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_TESTS=ON
	cmake --build build/test -j $(JOBS)

test: tests
	scripts/run-tests build/test

bench: setup
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=ON
	cmake --build build/bench -j $(JOBS) --target qm_bench
	build/bench/bench/qm_bench

clean:
	rm -rf build
