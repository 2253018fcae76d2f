#!/bin/sh
# Runs each fuzz target for $FUZZ_SECONDS (default 10) on a corpus seeded
# from the build's own images and media. Usage: run-fuzzers.sh BUILD_DIR [TARGET...]
# Exits non-zero if a target finds a crash (the input is kept in BUILD_DIR/fuzz/crashes).
set -e
BUILD=$(cd "$1" && pwd); shift
SECONDS_EACH=${FUZZ_SECONDS:-10}
TARGETS=${*:-"elf manifest wav bmp scenario gdb_packet"}
mkdir -p "$BUILD/fuzz/crashes"
status=0
for t in $TARGETS; do
  bin="$BUILD/fuzz/fuzz_$t"
  [ -x "$bin" ] || { echo "fuzz_$t: not built ($bin)"; status=1; continue; }
  corpus="$BUILD/fuzz/corpus/$t"
  mkdir -p "$corpus"
  REPO=$(cd "$(dirname "$0")/../.." && pwd)
  [ -d "$REPO/fuzz/seeds/$t" ] && cp -n "$REPO/fuzz/seeds/$t"/* "$corpus"/ 2>/dev/null || true
  case $t in
    elf) cp -n "$BUILD"/target/test-images/*.elf "$BUILD"/target/firmware/zorvel.elf "$corpus"/ 2>/dev/null || true ;;
    manifest) cp -n "$BUILD"/media/manifest.txt "$corpus"/ 2>/dev/null || true ;;
    bmp) cp -n "$BUILD"/media/*.bmp "$corpus"/ 2>/dev/null || true ;;
  esac
  echo "fuzz_$t: ${SECONDS_EACH}s"
  if ! "$bin" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix="$BUILD/fuzz/crashes/$t-" "$corpus" >"$BUILD/fuzz/$t.log" 2>&1; then
    echo "fuzz_$t: FAILED, see $BUILD/fuzz/$t.log"; tail -20 "$BUILD/fuzz/$t.log"; status=1
  else
    grep -E 'DONE|Done' "$BUILD/fuzz/$t.log" | tail -1
  fi
done
exit $status
