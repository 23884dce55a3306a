#!/usr/bin/env bash
# Set up, build the program and make its Debian package in build/ (dpkg-shlibdeps works out Depends; CPack
# needs `file` to find the binaries). Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/install-packages.sh dpkg-dev file
cmake --build build -j"$(nproc)" --target quendral
(cd build && cpack -G DEB >/dev/null)
ls build/quendral_*.deb
