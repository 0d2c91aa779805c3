#!/usr/bin/env python3
"""The benchmarks read their command lines before they measure anything: --help prints the
usage (status 0), and an argument that is not what its place takes stops them with one line
and the usage (status 2), a count of nothing among them, whose figures would be of nothing."""

import argparse
import os
import signal
import subprocess
import sys
import tempfile

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


# Runs `command` in a process group of its own with its files in `scratch`; None when it is
# still running after 10 s, and then it is ended with all it started.
def run_briefly(command, scratch):
    started = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, start_new_session=True,
                               env={**os.environ, "PORVALE_BENCH_DIR": scratch, "TMPDIR": scratch})
    try:
        out, err = started.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(started.pid, signal.SIGKILL)
        started.communicate()
        return None
    return subprocess.CompletedProcess(command, started.returncode, out, err)


# Runs `name` with `args` and checks it stopped with `status`: the usage on standard output
# for 0, one line and the usage on standard error for 2.
def check_case(programs, name, args, status, scratch):
    if name not in programs:
        return
    what = f"{name} {' '.join(args)}"
    run = run_briefly([programs[name], *args], scratch)
    if run is None:
        check(False, f"{what}: still running after 10 s, measuring instead of stopping")
        return
    check(run.returncode == status, f"{what}: exit status {run.returncode}, not {status}: {run.stderr!r}")
    told = (run.stdout if status == 0 else run.stderr).splitlines()
    if status == 0:
        check(run.stderr == "" and told and told[0].startswith("usage: "),
              f"{what}: no usage on standard output: {run.stdout!r} {run.stderr!r}")
    else:
        check(run.stdout == "" and len(told) == 2 and told[1].startswith("usage: "),
              f"{what}: not one line and the usage: {run.stdout!r} {run.stderr!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", action="append", default=[], help="NAME=PATH of a built benchmark")
    parser.add_argument("--window", required=True, help="bench/window/run.sh")
    parser.add_argument("--build", required=True, help="the build folder")
    a = parser.parse_args()
    benches = dict(b.split("=", 1) for b in a.bench)

    # (program, arguments, status); a program not built here is left out.
    cases = [(name, ["--help"], 0) for name in benches] + [
        ("command_bench", ["0"], 2), ("command_bench", ["many"], 2), ("command_bench", ["10", "sideways"], 2),
        ("command_bench", ["10", "upload", "more"], 2), ("engine_bench", ["0"], 2), ("engine_bench", ["-1"], 2),
        ("engine_bench", ["8", "0"], 2), ("tree_bench", ["0"], 2), ("tree_bench", ["10", "0"], 2),
        ("tree_bench", ["5x"], 2), ("log_bench", ["1"], 2),
        ("window", ["--help"], 0), ("window", [], 2), ("window", ["--bogus"], 2),
        ("window", [os.path.join(a.build, "no-such-build")], 2), ("window", [a.build, "0"], 2),
        ("window", [a.build, "three"], 2), ("window", [a.build, "3", "more"], 2)]
    programs = {**benches, "window": a.window}
    with tempfile.TemporaryDirectory(prefix="porvale-bench-args-") as scratch:
        for name, args, status in cases:
            check_case(programs, name, args, status, scratch)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
