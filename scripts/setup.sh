#!/usr/bin/env bash
# Installs what building and running Quendral need on Debian 12 (only what is missing), then configures build/.
# Arguments go to CMake (scripts/test.sh passes its options). Safe to re-run; builds nothing itself.
set -euo pipefail
cd "$(dirname "$0")/.."

# A CJK font, so the Chinese headings and messages show on a desktop that has none; xdg-utils, so F1 can
# open the help page in the desktop's browser.
scripts/install-packages.sh build-essential cmake qtbase5-dev qtbase5-dev-tools pkg-config libuchardet-dev libicu-dev libsqlite3-dev fonts-droid-fallback xdg-utils

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
