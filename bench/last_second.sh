# Sourced by frame_cost.sh and cache_cost.sh, which measure the same thing
# two ways: checks their arguments (BUILD_DIR [SIM_OPTION...]; -h prints the
# caller's header), sets SIM and shifts BUILD_DIR off, so "$@" is what goes
# to the simulator, and writes the two scenarios into a new folder $D:
# with.scn (scenarios/profile-14-tracks.scn) and without.scn (the same
# without its last second, 15625 frames). Needs valgrind.
NAME=$(basename "$0")
if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  sed -n '2,10s/^# \{0,1\}//p' "$0"
  exit $(( $# < 1 ))
fi
command -v valgrind >/dev/null || { echo "$NAME: valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }
SIM="$(cd "$1" && pwd)/sim/s3cev40-sim"
shift
[ -x "$SIM" ] || { echo "$NAME: $SIM: not built" >&2; exit 1; }
HERE=$(cd "$(dirname "$0")/.." && pwd)
SCN="$HERE/scenarios/profile-14-tracks.scn"
[ "$(tail -n 1 "$SCN")" = "wait 1s" ] || { echo "$NAME: $SCN no longer ends with 'wait 1s'" >&2; exit 1; }
D=$(mktemp -d "/tmp/${NAME%.sh}.XXXXXX")
grep -v '^profile-reset' "$SCN" > "$D/with.scn"
sed '$d' "$D/with.scn" > "$D/without.scn"
