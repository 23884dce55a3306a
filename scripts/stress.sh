#!/usr/bin/env bash
# Before a release, not in CI (it takes long): both test trees pass their whole suite five times over
# while two busy loops per core load the machine, so that no test depends on the machine's speed.
# Builds first (unloaded), then loads the machine only for the test runs; the loops end with the script.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/testTrees.sh
installTestTools
buildPlainTree
buildSanitizerTree

loops=()
endLoops() {
    for pid in "${loops[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap endLoops EXIT
# The time-out only guards against a loop that outlives a killed script.
for _ in $(seq $((2 * $(nproc)))); do
    timeout 7200 sh -c 'while :; do :; done' &
    loops+=($!)
done
echo "== ${#loops[@]} busy loops running (PIDs ${loops[*]})"

failed=()
for dir in build build-asan; do
    echo "== $dir: ctest --repeat until-fail:5"
    start=$SECONDS
    if testTree "$dir" --repeat until-fail:5; then
        echo "== $dir: passed five times over in $((SECONDS - start)) s"
    else
        echo "== $dir: FAILED after $((SECONDS - start)) s"
        failed+=("$dir")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "== stress: failed in ${failed[*]}"
    exit 1
fi
echo "== stress: both trees passed five times over under load"
