#!/usr/bin/env python3
"""Runs two builds of a benchmark in turn and prints each counter's min/median/max per build.

    bench/interleave.py --runs 3 --screen 1920x1080 \
        --build before=/tmp/before/bench_play --build after=build/release/bench/bench_play \
        [--env before:TAVIO_RENDER=/tmp/before/tavio-render] [-- benchmark arguments]

Each run is started under its own X server of the given size (xvfb-run), so the builds see the same machine
state in turn rather than one after the other.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def run(binary, screen, env, extra):
    command = [binary, "--benchmark_format=json"] + extra
    if screen:
        command = ["xvfb-run", "-a", "-s", f"-screen 0 {screen}x24"] + command
    out = subprocess.run(command, env=env, capture_output=True, text=True, check=True).stdout
    start = out.index("{")
    return json.loads(out[start:])["benchmarks"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--screen", default="")
    parser.add_argument("--build", action="append", required=True, help="name=binary")
    parser.add_argument("--env", action="append", default=[], help="name:VAR=value")
    parser.add_argument("extra", nargs="*")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.build]
    envs = {}
    for item in args.env:
        name, assignment = item.split(":", 1)
        var, value = assignment.split("=", 1)
        envs.setdefault(name, {})[var] = value
    results = {}  # (build, benchmark, counter) -> values
    for i in range(args.runs):
        for name, binary in builds:
            env = dict(os.environ, **envs.get(name, {}))
            for bench in run(binary, args.screen, env, args.extra):
                # Of a repeated benchmark's aggregates only the median is kept, as one run's figure.
                if bench.get("run_type") == "aggregate" and bench.get("aggregate_name") != "median":
                    continue
                for key, value in bench.items():
                    if isinstance(value, (int, float)) and key not in (
                            "iterations", "repetitions", "repetition_index", "threads", "family_index",
                            "per_family_instance_index", "real_time", "cpu_time"):
                        results.setdefault((name, bench["name"], key), []).append(value)
            print(f"run {i + 1}/{args.runs} {name} done", file=sys.stderr)
    print(f"screen {args.screen or '-'}, {args.runs} interleaved runs: min / median / max")
    for (name, bench, key), values in sorted(results.items(), key=lambda kv: (kv[0][1], kv[0][2], kv[0][0])):
        print(f"{bench:28} {key:24} {name:8} {min(values):10.4g} {statistics.median(values):10.4g} "
              f"{max(values):10.4g}")


if __name__ == "__main__":
    main()
