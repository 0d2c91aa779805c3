#!/usr/bin/env python3
"""A first run without a display, as a newcomer on a headless machine meets it: the program
(porvale-sim starts as porvale does) and scripts/run each end at once with a failure
status and one line that says what to do, naming a desktop session and `xvfb-run -a`, also
when DISPLAY names a display that is not there;
scripts/run says it before it installs or builds anything."""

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


def headless_env(folder):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}
    # GDK looks for a Wayland socket in XDG_RUNTIME_DIR even without WAYLAND_DISPLAY.
    env.update(TMPDIR=folder, XDG_RUNTIME_DIR=folder, XDG_STATE_HOME=os.path.join(folder, "state"))
    env.pop("PORVALE_LOG", None)
    return env


def says_what_to_do(name, run, wanted_start):
    lines = run.stderr.splitlines()
    check(run.returncode == 1, f"{name}: exit status {run.returncode}, not 1")
    if not check(len(lines) == 1, f"{name}: {len(lines)} lines on standard error, not one: {lines}"):
        return
    line = lines[0]
    print(f"{name}: {line}")
    check(line.startswith(wanted_start), f"{name}: the line does not start with {wanted_start!r}")
    for words in ("desktop session", "xvfb-run -a"):
        check(words in line, f"{name}: the line does not name {words!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="porvale-sim")
    parser.add_argument("--run-script", required=True, help="scripts/run")
    a = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="porvale-first-run-") as folder:
        env = headless_env(folder)
        program = subprocess.run([a.program], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=60)
        says_what_to_do("the program", program, "Porvale could not run its window: there is no display")
        # A display named that is not there (an ssh login's stale DISPLAY, a stopped Xvfb).
        gone = subprocess.run([a.program], env={**env, "DISPLAY": ":4093"}, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)
        says_what_to_do("the program on a display that is gone", gone,
                        "Porvale could not run its window: the display that DISPLAY or WAYLAND_DISPLAY names")

        build = os.path.join(folder, "build-run")
        script = subprocess.run([a.run_script, "--simulated"], env={**env, "PORVALE_RUN_BUILD_DIR": build},
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        says_what_to_do("scripts/run", script, "scripts/run: Porvale's window needs a display")
        check("xvfb-run -a scripts/run --simulated" in script.stderr, "scripts/run does not give its own command line")
        check(script.stdout == "", f"scripts/run printed {script.stdout!r} before it stopped")
        check(not os.path.exists(build), "scripts/run made its build folder before it stopped")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
