#!/bin/sh
# Static stack use (gcc -fstack-usage) of the firmware's interrupt paths:
# compiles every firmware C++ source with the build's flags into a scratch
# folder and prints the .su lines of the handlers and what they call.
# Usage: tests/reliability/stack-usage.sh [FUNCTION_REGEX]
set -e
REPO=$(cd "$(dirname "$0")/../.." && pwd)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
FLAGS="-mcpu=arm7tdmi -marm -mno-thumb-interwork -ffreestanding -funsigned-char -fno-exceptions -fno-rtti \
 -fno-threadsafe-statics -fno-use-cxa-atexit -O2 -std=gnu++20 -fstack-usage"
for f in "$REPO"/firmware/*.cpp "$REPO"/firmware/BSP/src/*.cpp; do
  arm-none-eabi-g++ $FLAGS -w -I"$REPO/firmware" -I"$REPO/firmware/BSP/include" -c "$f" -o "$OUT/$(basename "$f").o"
done
PATTERN=${1:-'isr_|ts_timeout_getpos|ts_scan|ts_sample2coord|ts_pen_down|adc_|keypad_scan|timer3_|sw_delay|delay_loop|fatalerror|dummy'}
cd "$OUT"
cat ./*.su | sed 's|^.*/||' | grep -E "$PATTERN" | sort -t'	' -k2 -n -r
