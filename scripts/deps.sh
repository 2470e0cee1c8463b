#!/usr/bin/env bash
# Installs the Debian packages velmar needs to build and test, when any is missing.
# (postgresql-15: the history tests start a server of their own.)
set -euo pipefail

# Usage: deps.sh [windows | fuzz | package]   (windows: also the mingw-w64 cross compiler, wine and ImageMagick;
#                                   fuzz: clang with its libFuzzer runtime;
#                                   package: what builds and checks the Debian package)
packages=(
  g++ cmake ninja-build ccache pkg-config
  googletest libgtest-dev libgmock-dev
  nlohmann-json3-dev libcli11-dev libbenchmark-dev zlib1g-dev
  qt6-base-dev fonts-liberation2 xvfb xauth locales
  python3-jsonschema jq strace
  libcairo2-dev libpng-dev fonts-dejavu-core libudev-dev
  umockdev libumockdev-dev
  libsqlite3-dev libpq-dev postgresql-15
)
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 imagemagick libz-mingw-w64-dev)
elif [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
elif [ "${1:-}" = package ]; then
  # The Debian package and its checks; setcap for the helper's end-to-end test.
  packages+=(dpkg-dev lintian desktop-file-utils man-db libcap2-bin)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing; run as root or install them: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
