#!/bin/sh
# cache_cost.sh BUILD_DIR [SIM_OPTION...]
#
# Level-1 cache misses per 64 us frame of the board with 14 tracks sounding,
# counted by cachegrind with 32 KB 8-way 64-byte I1 and D1 caches (as on
# the x86 hosts we measure on): deterministic, so it shows what code layout
# and build options do to the frame's cache footprint. Runs the same two
# scenarios as frame_cost.sh and divides the difference by 15625 frames.
# Prints instructions, I1 and D1 misses per frame and the functions with
# the most I1 misses. Extra options go to s3cev40-sim. Needs valgrind.
set -e
. "$(dirname "$0")/last_second.sh"
for f in with without; do
  echo "cachegrind: $f the last second..." >&2
  valgrind --tool=cachegrind --cache-sim=yes --I1=32768,8,64 --D1=32768,8,64 --cachegrind-out-file="$D/$f.cg" \
    "$SIM" --headless --quiet --uart none --script "$D/$f.scn" "$@" >/dev/null 2>"$D/$f.err" ||
    { echo "cache_cost.sh: the run failed, see $D/$f.err" >&2; exit 1; }
done
python3 - "$D" <<'PY'
import sys
d = sys.argv[1]
def costs(path):
    """Event totals per function name (summed over files) from a cachegrind out file."""
    events, per, fn = [], {}, None
    for line in open(path):
        if line.startswith('events:'):
            events = line.split()[1:]
        elif line.startswith('fn='):
            fn = line[3:].strip()
        elif fn and line[:1].isdigit():
            v = [int(x) for x in line.split()[1:]]
            acc = per.setdefault(fn, [0] * len(events))
            for i, x in enumerate(v):
                acc[i] += x
    return events, per
frames = 15625
ev, a = costs(d + '/with.cg')
_, b = costs(d + '/without.cg')
col = {e: i for i, e in enumerate(ev)}
diff = {k: [x - y for x, y in zip(v, b.get(k, [0] * len(v)))] for k, v in a.items()}
tot = [sum(v[i] for v in diff.values()) for i in range(len(ev))]
ir, i1, d1 = tot[col['Ir']], tot[col['I1mr']], tot[col['D1mr']] + tot[col['D1mw']]
print(f"per frame: {ir / frames:.0f} instructions, {i1 / frames:.1f} I1 misses, {d1 / frames:.1f} D1 misses "
      f"({tot[col['D1mr']] / frames:.1f} read, {tot[col['D1mw']] / frames:.1f} write)")
print("I1 misses per frame by function:")
for k, v in sorted(diff.items(), key=lambda x: -x[1][col['I1mr']])[:30]:
    if v[col['I1mr']] <= 0:
        break
    print(f"{v[col['I1mr']] / frames:6.2f} {k[:150]}")
PY
echo "cachegrind output kept in $D" >&2
