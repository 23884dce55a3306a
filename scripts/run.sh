#!/usr/bin/env bash
# Set up, build and start Quendral.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/src/quendral
