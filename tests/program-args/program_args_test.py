#!/usr/bin/env python3
"""The programs read their arguments before they start anything, and without a display:
--help prints the usage and --version the version, each on standard output with status 0;
an argument a program does not take gets one line and the usage on standard error with
status 2. None of them opens a window or makes anything of the program's own (the web
view's cache and data, a session log)."""

import argparse
import os
import subprocess
import sys
import tempfile

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def everything_under(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, dirs, files in os.walk(folder) for name in dirs + files)


def one_program(program, version):
    name = os.path.basename(program)
    cases = [(["--help"], 0, f"usage: {name} "), (["--version"], 0, f"Porvale {version}"),
             (["--help", "--help"], 0, f"usage: {name} "), (["--nonsense"], 2, f"{name}: unknown argument '--nonsense'"),
             (["extra", "--help"], 2, f"{name}: unknown argument 'extra'")]
    for args, status, first in cases:
        with tempfile.TemporaryDirectory(prefix="porvale-args-") as folder:
            home = os.path.join(folder, "home")
            os.makedirs(home)
            # No DISPLAY and no WAYLAND_DISPLAY: GTK could not start here.
            env = {"PATH": os.environ.get("PATH", os.defpath), "HOME": home, "LANG": "C.UTF-8", "TMPDIR": folder,
                   "XDG_RUNTIME_DIR": folder}
            what = f"{name} {' '.join(args)}"
            run = subprocess.run([program, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=60)
            check(run.returncode == status, f"{what}: exit status {run.returncode}, not {status} ({run.stderr!r})")
            told, quiet = (run.stdout, run.stderr) if status == 0 else (run.stderr, run.stdout)
            lines = told.splitlines()
            check(quiet == "", f"{what}: printed {quiet!r} on the other stream")
            check(lines and lines[0].startswith(first), f"{what}: {lines[:1]!r} does not start with {first!r}")
            if status == 2:
                check(len(lines) > 1 and lines[1].startswith(f"usage: {name} "), f"{what}: no usage after the line")
            if args == ["--version"]:
                check(lines == [first], f"{what}: {lines!r}, not the version alone")
            left = everything_under(folder)
            check(left == ["home"], f"{what}: left {left} behind")
            print(f"{what}: {status}, {lines[0] if lines else ''}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", required=True, help="porvale, porvale-sim")
    parser.add_argument("--version", required=True, help="the version the build records")
    a = parser.parse_args()
    for program in a.program:
        one_program(program, a.version)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
