#!/bin/sh
# Installs every Debian package the project needs (build, simulator, tests).
# Usage: scripts/install-deps.sh [--check]   (--check: exit 1 if something is missing)
set -e
PACKAGES="cmake make g++ pkg-config gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi \
libsndfile1-dev libsamplerate0-dev libjpeg62-turbo-dev libstb-dev \
libunicorn-dev libsdl2-dev libpng-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev \
gdb-multiarch xvfb xauth xdotool sox socat imagemagick clang libclang-rt-14-dev qemu-user valgrind \
nlohmann-json3-dev libtinyxml2-dev emscripten chromium"
# npm drives the web page's browser tests: Debian's, unless the installed
# Node.js brings its own.
command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -z "$missing" ]; then exit 0; fi
if [ "$1" = "--check" ]; then echo "missing packages:$missing" >&2; exit 1; fi
echo "installing:$missing"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
