#!/bin/sh
# The demo: the player built in build/ plays a demo song in its window, with
# sound and the lyrics in time. Where that cannot be (no display, no sound
# output), it says why and shows what can be shown without them: the song's
# title lines and lyrics, and its music rendered to a WAV file through the
# player's own synthesizer.
set -eu
song="${1:-resources/songs/twinkle.kar}"
bin=build/bin
for program in melodeck melodeck-lyrics melodeck-render; do
  if [ ! -x "$bin/$program" ]; then
    echo "demo: $bin/$program was not built" >&2
    exit 1
  fi
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the song is not played in a window."
else
  echo "== Playing $song (Space: pause and panel, Down/Up: transpose, B: screen shape, F11: full screen, Escape: end)"
  if "$bin/melodeck" "$song"; then
    exit 0
  fi
  echo "demo: play mode could not run here (the line above says why)."
fi

echo "Instead, what can be shown without a window and sound:"
echo
echo "== Song information ($song)"
"$bin/melodeck" /i "$song" 2>/dev/null || true
echo
echo "== Lyrics: index, tick, time in 1/100 s, text"
"$bin/melodeck-lyrics" "$song" | head -n 25
echo "..."
echo
out=build/demo.wav
echo "== Rendering the music to $out"
"$bin/melodeck-render" "$song" "$out"
echo "Wrote $out (22050 Hz mono); play it with any audio player, e.g. 'aplay $out'."
