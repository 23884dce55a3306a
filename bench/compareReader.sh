#!/usr/bin/env bash
# Reading 100,000 entries with this tree's reader against a git revision's (main by default), in one run:
# builds bench_core of both (Release), then times parse/ on the same generated file, alternating the
# two binaries, and prints the medians and their ratio (this tree / the revision).
#
# usage: bench/compareReader.sh [revision] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:-main}
rounds=${2:-5}

work=$(mktemp -d -t quendral-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
git archive "$revision" | tar -x -C "$work"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
for tree in "$work" .; do
    cmake -S "$tree" -B "$tree/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUENDRAL_BUILD_BENCHMARKS=ON \
        -DQUENDRAL_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
    cmake --build "$tree/build-bench" -j2 --target bench_core >&2
done
/usr/bin/python3 bench/gen_srt.py 100000 "$work/film100k.srt" --seed 1

run() { # binary -> median milliseconds of parse/ over its repetitions
    "$1" "$work/film100k.srt" --benchmark_filter='^parse/' --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
        /usr/bin/python3 -c 'import json,sys; print(next(b["real_time"] for b in json.load(sys.stdin)["benchmarks"] if b["name"].endswith("_median")))'
}
before=()
after=()
for _ in $(seq "$rounds"); do
    before+=("$(run "$work/build-bench/bench/bench_core")")
    after+=("$(run build-bench/bench/bench_core)")
done
/usr/bin/python3 - "$revision" "${#before[@]}" "${before[@]}" "${after[@]}" <<'PY'
import statistics, sys
revision, n = sys.argv[1], int(sys.argv[2])
before = [float(x) for x in sys.argv[3:3 + n]]
after = [float(x) for x in sys.argv[3 + n:]]
b, a = statistics.median(before), statistics.median(after)
print(f"parse 100k entries: {revision} {b:.1f} ms, this tree {a:.1f} ms, ratio {a / b:.3f}")
PY
