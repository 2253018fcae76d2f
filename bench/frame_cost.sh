#!/bin/sh
# frame_cost.sh BUILD_DIR [SIM_OPTION...]
#
# Host instructions per 64 us frame of the board with 14 tracks sounding,
# counted by callgrind: deterministic and blind to the host's load, so it
# tells a real change from noise where wall-clock benches cannot. Runs
# scenarios/profile-14-tracks.scn twice, with and without its last second,
# and divides the difference by the 15625 frames of that second. Prints the
# total and the functions' own cost per frame, largest first. Extra options
# go to s3cev40-sim (e.g. --no-fast-forward). Needs valgrind.
set -e
. "$(dirname "$0")/last_second.sh"
for f in with without; do
  echo "callgrind: $f the last second..." >&2
  valgrind --tool=callgrind --callgrind-out-file="$D/$f.cg" "$SIM" --headless --quiet --uart none --script "$D/$f.scn" "$@" >/dev/null 2>"$D/$f.err" ||
    { echo "frame_cost.sh: the run failed, see $D/$f.err" >&2; exit 1; }
  callgrind_annotate --auto=no --threshold=99.9 "$D/$f.cg" > "$D/$f.txt"
done
python3 - "$D" <<'PY'
import re, sys
d = sys.argv[1]
def own_costs(path):
    costs = {}
    for line in open(path):
        m = re.match(r'\s*([\d,]+) \([^)]*\)\s+(\S.*)', line)
        if m and 'PROGRAM' not in line and '=>' not in line:
            name = re.sub(r' \[/.*\]$', '', m.group(2))
            costs[name] = costs.get(name, 0) + int(m.group(1).replace(',', ''))
    return costs
frames = 15625
a, b = own_costs(d + '/with.txt'), own_costs(d + '/without.txt')
diff = {k: a[k] - b.get(k, 0) for k in a}
total = sum(diff.values())
print(f"host instructions per frame: {total / frames:.0f}")
for k, v in sorted(diff.items(), key=lambda x: -x[1])[:40]:
    print(f"{v / frames:8.0f} {100 * v / total:5.1f}% {k[:150]}")
PY
echo "callgrind output kept in $D" >&2
