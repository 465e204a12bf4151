#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing. `deps.sh bench` adds those only
# `make bench` needs: valgrind, whose callgrind counts the instructions of the aims on instructions.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build make ccache pkg-config lld
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  zlib1g-dev libssl-dev libcurl4-openssl-dev ca-certificates libboost-dev libminizip-dev
  lua5.1 locales
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libgles1 libgles2 libpng-dev libsdl2-dev libyajl-dev
  libvorbis-dev libogg-dev libspeex-dev libfluidsynth-dev timgm6mb-soundfont
  xvfb xauth libx11-dev
)

BENCH_PACKAGES=(valgrind)
if [[ "${1:-}" == bench ]]; then
  PACKAGES+=("${BENCH_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "deps: installing ${missing[*]}"
SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
