#!/bin/sh
# Runs a command on a virtual X display of its own. Xvfb chooses a free
# display number itself (-displayfd), so checks started at the same time, by
# this build or by another one on the machine, never land on one display;
# xvfb-run -a looks for a free number and then starts the server, which two
# runs can do at once.
#
# usage: with_xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]
set -u
screen=$1
shift

folder=$(mktemp -d "${TMPDIR:-/tmp}/melodeck-xvfb-XXXXXX") || exit 1
number_file="$folder/display"

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -nolisten unix-abstract \
  3>"$number_file" >"$folder/xvfb.log" 2>&1 &
server=$!

stop_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$folder"
}
trap 'stop_server; exit 1' INT TERM HUP

# The server writes its display number when it is ready for clients.
tries=0
while [ ! -s "$number_file" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 300 ]; then
    echo "with_xvfb.sh: the virtual X display did not start:" >&2
    cat "$folder/xvfb.log" >&2
    stop_server
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done

DISPLAY=":$(head -n 1 "$number_file")"
export DISPLAY
unset WAYLAND_DISPLAY
"$@"
status=$?
stop_server
exit $status
