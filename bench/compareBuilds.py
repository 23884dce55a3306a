#!/usr/bin/env python3
"""Two benchmark builds side by side (say, main and a branch), interleaved round by round, so that a change is
quoted as a ratio of one run on one machine: the 100,000-entry round trip (translated and bilingual, wall time of
a process), parsing and writing in process (CPU time, bench_core), and the window's listing, fill and fill with
review flags (offscreen).

usage: bench/compareBuilds.py BEFORE_BIN AFTER_BIN [--rounds N]
  BEFORE_BIN, AFTER_BIN: the bench/ folders of two trees built as bench/run.sh builds them (build-bench/bench)
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def alternate(commands, rounds, env=None):
    """{key: [samples]} as harness.interleave gives, the builds taking turns at going first, round after round,
    so that neither gains from the caches the other warmed. A key is (build, what)."""
    samples = {key: [] for key in commands}
    order = sorted(commands, key=lambda key: key[0] != "before")
    for round_index in range(1 + rounds):
        keys = order if round_index % 2 == 0 else list(reversed(order))
        for key in keys:
            sample = harness.run_rusage(commands[key], env)
            if round_index > 0:
                samples[key].append(sample)
    return samples


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    builds = {"before": args.before, "after": args.after}
    here = os.path.dirname(os.path.abspath(__file__))

    with tempfile.TemporaryDirectory(prefix="quendral-compare-") as data:
        files = []
        for seed in (1, 2):
            path = os.path.join(data, "s%d.srt" % seed)
            subprocess.run([harness.PYTHON, os.path.join(here, "gen_srt.py"), "100000", path, "--seed", str(seed)],
                           check=True)
            files.append(path)
        rows = []

        commands = {}
        for tag, folder in builds.items():
            for kind, extra in (("translated", []), ("bilingual", ["--bilingual"])):
                out = os.path.join(data, "%s-%s.srt" % (tag, kind))
                commands[(tag, kind)] = [os.path.join(folder, "bench_roundtrip"), files[0], out] + extra
        samples = alternate(commands, args.rounds)
        for kind in ("translated", "bilingual"):
            wall = {tag: statistics.median(s[0] for s in samples[(tag, kind)]) * 1000 for tag in builds}
            rows.append(("round trip 100k, %s (wall ms)" % kind, wall["before"], wall["after"]))

        cpu = {(tag, name): [] for tag in builds for name in ("parse", "write")}
        commands = {(tag, "core"): [os.path.join(folder, "bench_core"), "--benchmark_format=json",
                                    "--benchmark_filter=parse|write", "--benchmark_min_time=0.2", files[0]]
                    for tag, folder in builds.items()}
        for (tag, _), runs in alternate(commands, args.rounds).items():
            for run in runs:
                for bench in json.loads(run[2])["benchmarks"]:
                    cpu[(tag, bench["name"].split("/")[0])].append(bench["cpu_time"])
        for name in ("parse", "write"):
            rows.append(("%s 100k in process (CPU ms)" % name, statistics.median(cpu[("before", name)]),
                         statistics.median(cpu[("after", name)])))

        env = harness.gui_env("offscreen", data)
        commands = {(tag, "window"): [os.path.join(folder, "bench_window"), "--list", "quendral"] + files
                    for tag, folder in builds.items()}
        samples = alternate(commands, args.rounds, env=env)
        parsed = {tag: [json.loads(s[2]) for s in runs] for (tag, _), runs in samples.items()}
        for key, what in (("list_ms", "list 100k (ms)"), ("fill_ms", "fill column 1, 100k (ms)"),
                          ("realistic_flagged_fill_ms", "fill + review flags, realistic replies (ms)"),
                          ("flagged_fill_ms", "fill + review flags, many long replies (ms)"),
                          ("realistic_flag_ratio", "fill + review flags / fill alone, realistic replies"),
                          ("flag_ratio", "fill + review flags / fill alone, many long replies")):
            rows.append(("%s, offscreen" % what, statistics.median(p[key] for p in parsed["before"]),
                         statistics.median(p[key] for p in parsed["after"])))

    print("| Measurement | Before | After | After / before |")
    print("|---|---:|---:|---:|")
    for what, before, after in rows:
        print("| %s | %.2f | %.2f | %.2fx |" % (what, before, after, after / before))


if __name__ == "__main__":
    main()
