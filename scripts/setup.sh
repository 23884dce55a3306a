#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (only what is missing), then configures and builds
# incrementally into build/. Safe to re-run.
set -euo pipefail
cd "$(dirname "$0")/.."

# A CJK font too, so the Chinese headings and messages show on a desktop that has none.
scripts/install-packages.sh build-essential cmake qtbase5-dev qtbase5-dev-tools libuchardet-dev fonts-droid-fallback

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
