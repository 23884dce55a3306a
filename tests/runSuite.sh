#!/usr/bin/env bash
# Usage: runSuite.sh SUITE [ARGS...]
# Runs one Qt Test suite for CTest. A suite that fails nothing but skips a test function exits 77, which CTest
# reports as skipped; every other outcome (a failure, a crash, a sanitizer report at exit) keeps its status.
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" | tee "$output"
status=${PIPESTATUS[0]}
if [ "$status" -eq 0 ] && grep -Eq '^Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped' "$output"; then
    exit 77
fi
exit "$status"
