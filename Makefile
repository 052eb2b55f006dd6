# Melodeck: `make check` installs what is needed, builds and runs every test;
# `make demo` builds the player and plays the demo song.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_SONG ?= resources/songs/twinkle.kar

.PHONY: all deps build check check-asan check-tsan demo clean

all: build

deps:
	sh tools/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
	cmake --build build -j $(JOBS)

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threaded parts (window messages, display, framework, synthesizer, player,
# karaoke screen, the play-mode application) again under ThreadSanitizer; the
# whole-program window checks run in the first pass only.
check: deps check-asan check-tsan

check-asan:
	cmake -S . -B build-asan -DMELODECK_SANITIZE=address -DMELODECK_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 300

check-tsan:
	cmake -S . -B build-tsan -DMELODECK_SANITIZE=thread -DMELODECK_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target host_tests synth_tests player_tests framework_tests melodeck-render karaoke_tests melodeck-frames app_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -L 'host|synth|player|framework|karaoke|app' -LE window -j $(JOBS) --timeout 300

demo: build
	sh tools/demo.sh $(DEMO_SONG)

clean:
	rm -rf build build-asan build-tsan
