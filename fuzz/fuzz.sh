#!/bin/sh
# Runs the libFuzzer targets of build-fuzz (see fuzz/CMakeLists.txt).
#
#   fuzz.sh seeds BUILD                      writes BUILD/seeds/<target>/
#   fuzz.sh run BUILD SECONDS JOBS           every target for SECONDS with JOBS
#                                            jobs; corpora grow in BUILD/corpus/
#   fuzz.sh smoke BUILD SECONDS              replays the committed reproducers of
#                                            tests/data/fuzz/<target>/, then runs
#                                            every target SECONDS from its seeds,
#                                            two at a time
#   fuzz.sh long BUILD TARGET SECONDS RUNS   one target, one job, until SECONDS
#                                            or RUNS executions; prints the figures
#
# Crashes, broken promises, leaks and inputs slower than 20 s are findings:
# their inputs land in BUILD/artifacts/<target>/ and the command fails.
set -eu

SOURCE=$(cd "$(dirname "$0")/.." && pwd)
TARGETS="gif_decoder lyric_timeline song_info midi_file gus_patch timidity_config registry_file
window_wire copy_data_path"

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

usage() {
  sed -n '2,16p' "$0" >&2
  exit 2
}

# The dictionary and the largest input of a target.
dictionary() {
  case $1 in
    gif_decoder) echo gif.dict ;;
    lyric_timeline | song_info | midi_file) echo midi.dict ;;
    gus_patch) echo pat.dict ;;
    timidity_config) echo cfg.dict ;;
    registry_file) echo registry.dict ;;
    *) echo "" ;;
  esac
}
max_len() {
  case $1 in
    song_info) echo 32768 ;;  # the image the information scan looks at
    gif_decoder | gus_patch) echo 20000 ;;
    lyric_timeline | midi_file) echo 16384 ;;
    timidity_config | registry_file) echo 4096 ;;
    copy_data_path) echo 4200 ;;  # a kind 1-3 answer up to the longest path
    *) echo 1024 ;;
  esac
}

# libFuzzer options shared by every run of a target.
options() {
  target=$1
  dict=$(dictionary "$target")
  mkdir -p "$BUILD/artifacts/$target"
  printf '%s\n' "-max_len=$(max_len "$target")" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=3 \
    "-artifact_prefix=$BUILD/artifacts/$target/"
  if [ -n "$dict" ]; then printf '%s\n' "-dict=$SOURCE/fuzz/dict/$dict"; fi
  # FluidSynth keeps a little of every synth in libinstpatch's global tables
  # (about 2 kB a song, reachable), so every input would look like a leak and
  # be scanned for one, at six times the cost of the run itself. Leaks are
  # still looked for when the run ends.
  if [ "$target" = midi_file ]; then printf '%s\n' -detect_leaks=0; fi
}

binary() {
  bin="$BUILD/fuzz/$1_fuzzer"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $bin is missing; build the fuzzers target first" >&2
    exit 1
  fi
  echo "$bin"
}

findings() {
  find "$BUILD/artifacts/$1" -type f 2>/dev/null | wc -l
}

seeds() {
  /usr/bin/python3 "$SOURCE/fuzz/make_seeds.py" "$SOURCE" "$SOURCE/../shared/corpus" "$BUILD/seeds" |
    sed 's/^/fuzz: /'
}

# The last status line of a libFuzzer log: executions, coverage, speed.
last_status() {
  grep -E '^#[0-9]+' "$1" | tail -n 1
}

run_one() {
  target=$1 seconds=$2 jobs=$3
  bin=$(binary "$target")
  corpus="$BUILD/corpus/$target"
  logs="$BUILD/logs/$target"
  mkdir -p "$corpus" "$logs"
  before=$(findings "$target")
  # shellcheck disable=SC2046
  if [ "$jobs" -gt 1 ]; then
    # -jobs writes one log per job into the working folder.
    (cd "$logs" && rm -f fuzz-*.log &&
      "$bin" $(options "$target") -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
        "$corpus" "$BUILD/seeds/$target" >/dev/null 2>&1) || true
    for log in "$logs"/fuzz-*.log; do
      [ -f "$log" ] && echo "fuzz: $target $(basename "$log"): $(last_status "$log")"
    done
  else
    "$bin" $(options "$target") -max_total_time="$seconds" "$corpus" "$BUILD/seeds/$target" \
      >"$logs/run.log" 2>&1 || true
    echo "fuzz: $target: $(last_status "$logs/run.log")"
  fi
  after=$(findings "$target")
  if [ "$after" -gt "$before" ]; then
    echo "fuzz: $target: $((after - before)) new finding(s) in $BUILD/artifacts/$target/" >&2
    return 1
  fi
}

run() {
  [ $# -eq 2 ] || usage
  seconds=$1 jobs=$2
  seeds
  failed=""
  for target in $TARGETS; do
    run_one "$target" "$seconds" "$jobs" || failed="$failed $target"
  done
  echo "fuzz: corpora in $BUILD/corpus/"
  if [ -n "$failed" ]; then
    echo "fuzz: findings in:$failed" >&2
    exit 1
  fi
}

# Every committed reproducer runs once; any crash fails.
replay() {
  target=$1
  folder="$SOURCE/tests/data/fuzz/$target"
  [ -d "$folder" ] || return 0
  files=$(find "$folder" -type f | sort)
  [ -n "$files" ] || return 0
  bin=$(binary "$target")
  log="$BUILD/smoke/$target-reproducers.log"
  # shellcheck disable=SC2046,SC2086
  if "$bin" $(options "$target") $files >"$log" 2>&1; then
    echo "fuzz: $target: $(echo "$files" | wc -l) reproducer(s) pass"
  else
    echo "fuzz: $target: a reproducer fails:" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}

smoke_start() {
  target=$1 seconds=$2
  bin=$(binary "$target")
  rm -rf "$BUILD/smoke/$target"
  mkdir -p "$BUILD/smoke/$target"
  # shellcheck disable=SC2046
  "$bin" $(options "$target") -max_total_time="$seconds" \
    "$BUILD/smoke/$target" "$BUILD/seeds/$target" >"$BUILD/smoke/$target.log" 2>&1 &
  started=$!
}

smoke_finish() {
  target=$1 pid=$2
  if wait "$pid"; then
    echo "fuzz: $target: $(last_status "$BUILD/smoke/$target.log")"
  else
    echo "fuzz: $target: FAILED (input in $BUILD/artifacts/$target/):" >&2
    tail -n 40 "$BUILD/smoke/$target.log" >&2
    return 1
  fi
}

smoke() {
  [ $# -eq 1 ] || usage
  seconds=$1
  mkdir -p "$BUILD/smoke"
  seeds
  failed=""
  for target in $TARGETS; do
    replay "$target" || failed="$failed $target"
  done
  # Two targets at a time, one per core.
  set -- $TARGETS
  while [ $# -gt 0 ]; do
    first=$1 && shift
    smoke_start "$first" "$seconds"
    pid1=$started
    second="" pid2=""
    if [ $# -gt 0 ]; then
      second=$1 && shift
      smoke_start "$second" "$seconds"
      pid2=$started
    fi
    smoke_finish "$first" "$pid1" || failed="$failed $first"
    if [ -n "$second" ]; then smoke_finish "$second" "$pid2" || failed="$failed $second"; fi
  done
  if [ -n "$failed" ]; then
    echo "fuzz: smoke run failed for:$failed" >&2
    exit 1
  fi
  echo "fuzz: smoke run passed"
}

long() {
  [ $# -eq 3 ] || usage
  target=$1 seconds=$2 runs=$3
  [ -d "$BUILD/seeds/$target" ] || seeds
  bin=$(binary "$target")
  corpus="$BUILD/corpus/$target"
  logs="$BUILD/logs/$target"
  mkdir -p "$corpus" "$logs"
  log="$logs/long-$(date +%Y%m%d-%H%M%S).log"
  echo "fuzz: $target: long run, log $log"
  # shellcheck disable=SC2046
  status=0
  "$bin" $(options "$target") -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 \
    "$corpus" "$BUILD/seeds/$target" >"$log" 2>&1 || status=$?
  echo "fuzz: $target: exit $status; $(last_status "$log")"
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$log" | sed "s/^/fuzz: $target: /"
  return "$status"
}

[ $# -ge 2 ] || usage
command=$1
BUILD=$(cd "$2" && pwd)
shift 2
case $command in
  seeds) seeds ;;
  run) run "$@" ;;
  smoke) smoke "$@" ;;
  long) long "$@" ;;
  *) usage ;;
esac
