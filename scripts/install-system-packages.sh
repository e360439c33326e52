#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing,
# with apt-get (as root, else through sudo; it needs the network).
#   install-system-packages.sh          everything: what CI and the test suite need
#   install-system-packages.sh --demo   only what building the add-on and its demo need
set -euo pipefail

# Building the add-on: cmake, a C++20 compiler and mimalloc's headers.
demo_packages=(cmake make g++ libmimalloc-dev)
# Testing on this machine.
packages=("${demo_packages[@]}" pkg-config libgtest-dev libgmock-dev libcrypt-dev binutils clang libclang-rt-14-dev clang-format clang-tidy)
# The prebuilt binaries: mimalloc's source package (apt-get source needs
# dpkg-dev), the Windows cross compiler (the Linux ones come from zig, an npm
# dev dependency), and what runs each binary on its platform's runtime
# (checks/test-prebuilds.sh): arm64 C and C++ libraries for arm64 Node.js
# under qemu, musl's loader for the musl build of Bun, wine for Windows; and
# clang's wasm32-wasi C and C++ libraries and linker for the WebAssembly build,
# and llvm's archiver for the wasi-libc with threads built from its source
# package (scripts/build-wasi-libc.sh); and arm64's g++, whose compiled rounds
# bench/lanes_table.js counts.
platform_packages=(dpkg-dev xz-utils
  libc6-arm64-cross libstdc++6-arm64-cross qemu-user musl g++-aarch64-linux-gnu
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine
  wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 lld-14 llvm-14)

missing_of() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || echo "$package"
  done
}
if [ "${1:-}" = "--demo" ]; then
  packages=("${demo_packages[@]}")
  platform_packages=()
elif [ $# -gt 0 ]; then
  echo "usage: install-system-packages.sh [--demo]" >&2
  exit 2
fi
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_platform < <(missing_of "${platform_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_platform[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# Without recommends: wine's would bring a desktop's worth of fonts and libraries.
if [ ${#missing_platform[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_platform[@]}"
fi
