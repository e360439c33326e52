#!/usr/bin/env bash
# Fetches mimalloc's source from Debian's source package into .cache/mimalloc/
# (git-ignored) and prints the unpacked folder. The prebuilt binaries link this
# build of mimalloc statically, and the tarball carries a copy of it for source
# builds (deps/mimalloc/); the repository never carries its source.
set -euo pipefail
exec bash "$(dirname "$0")/debian-source.sh" mimalloc src/static.c
