#!/bin/sh
# The demo: what the player built in build/ can do with the demo song today.
# Play mode (the karaoke window) comes with a later version; until then the
# demo shows the song's title lines and lyrics and renders its music to a WAV
# file through the player's own synthesizer and audio path.
set -eu
song="${1:-resources/songs/twinkle.kar}"
bin=build/bin
for program in melodeck melodeck-lyrics melodeck-render; do
  if [ ! -x "$bin/$program" ]; then
    echo "demo: $bin/$program was not built" >&2
    exit 1
  fi
done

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
echo
echo "Play mode, with the lyrics on screen, is not available yet: it comes with a later version."
