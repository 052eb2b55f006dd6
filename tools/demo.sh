#!/bin/sh
# Plays the demo song with the player built in build/.
set -eu
song="${1:-resources/songs/twinkle.kar}"
if [ ! -x build/bin/melodeck ]; then
  echo "demo: build/bin/melodeck was not built" >&2
  exit 1
fi
exec build/bin/melodeck "$song"
