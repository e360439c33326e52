#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing.
set -euo pipefail

# Building and testing on this machine.
packages=(cmake make g++ pkg-config libmimalloc-dev libgtest-dev libgmock-dev libcrypt-dev binutils clang libclang-rt-14-dev clang-format clang-tidy)
# The prebuilt binaries: mimalloc's source package (apt-get source needs
# dpkg-dev), the arm64 and Windows cross compilers, and the emulators that run
# each binary on its platform's Node.js (checks/test-prebuilds.sh); clang's
# wasm32-wasi C and C++ libraries and linker for the WebAssembly build.
platform_packages=(dpkg-dev xz-utils
  g++-aarch64-linux-gnu libc6-arm64-cross libstdc++6-arm64-cross qemu-user
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine
  wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 lld-14)

missing_of() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || echo "$package"
  done
}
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
