# Melodeck: `make check` installs what is needed, builds and runs every test;
# `make demo` builds the player and plays the demo song; `make fuzz` runs the
# fuzz targets (FUZZ_SECONDS each, FUZZ_JOBS jobs at a time).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_SONG ?= resources/songs/twinkle.kar
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 2
FUZZ_SMOKE_SECONDS ?= 15

.PHONY: all deps build check check-asan check-tsan check-package package check-fuzz fuzz fuzz-build demo clean

all: build

deps:
	sh tools/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
	cmake --build build -j $(JOBS)

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threaded parts (window messages, display, framework, synthesizer, player,
# karaoke screen, the play-mode application, the catalogue's logic) again
# under ThreadSanitizer (the whole-program window checks run in the first pass
# only); then the Debian package is built and checked, and every fuzz target
# runs briefly with its reproducers.
check: deps check-asan check-tsan check-package check-fuzz

check-asan:
	cmake -S . -B build-asan -DMELODECK_SANITIZE=address -DMELODECK_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 300

check-tsan:
	cmake -S . -B build-tsan -DMELODECK_SANITIZE=thread -DMELODECK_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target host_tests synth_tests player_tests framework_tests melodeck-render karaoke_tests melodeck-frames app_tests songshelf_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/tests/tsan.supp ctest --output-on-failure -L 'host|synth|player|framework|karaoke|app|^songshelf$$' -LE window -j $(JOBS) --timeout 300

# The Debian package, built from a release tree of its own:
# build-package/melodeck_VERSION_ARCH.deb.
package: deps
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMELODECK_BENCH=OFF
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB
	@ls build-package/melodeck_*.deb

# The package's control fields, dependencies and contents, listed and checked.
check-package: package
	/usr/bin/python3 tests/install/package_check.py $$(ls -t build-package/melodeck_*.deb | head -1)

# The fuzz targets are built by clang in a tree of their own.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMELODECK_FUZZ=ON -DBUILD_TESTING=OFF -DMELODECK_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

# Corpora grow in build-fuzz/corpus/; findings land in build-fuzz/artifacts/.
fuzz: fuzz-build
	sh fuzz/fuzz.sh run build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

check-fuzz: fuzz-build
	sh fuzz/fuzz.sh smoke build-fuzz $(FUZZ_SMOKE_SECONDS)

demo: build
	sh tools/demo.sh $(DEMO_SONG)

clean:
	rm -rf build build-asan build-tsan build-package build-fuzz
