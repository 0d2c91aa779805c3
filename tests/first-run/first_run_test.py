#!/usr/bin/env python3
"""A first run without a display, as a newcomer on a headless machine meets it: the program
(porvale-sim starts as porvale does) and scripts/run each end at once with a failure
status and one line that says what to do, naming a desktop session and `xvfb-run -a`, also
when DISPLAY names a display that is not there;
scripts/run says it before it installs or builds anything, names the package that brings
xvfb-run, and also stops for a local X display or a Wayland socket that nothing listens at,
while a display it cannot judge from here (a remote one) or one that is there lets it go on.
And a user who is not root on a machine without sudo: scripts/setup, scripts/run's setup and
scripts/test each stop with one sentence saying how to install what is missing (as root, or
by installing sudo), instead of a shell's "sudo: command not found"."""

import argparse
import os
import shutil
import socket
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


# `run` stopped with status 1 and one line on standard error, which starts with `wanted_start`
# and names each of `words`.
def says_in_one_line(name, run, wanted_start, words):
    lines = run.stderr.splitlines()
    check(run.returncode == 1, f"{name}: exit status {run.returncode}, not 1 ({run.stderr!r})")
    if not check(len(lines) == 1, f"{name}: {len(lines)} lines on standard error, not one: {lines}"):
        return
    line = lines[0]
    print(f"{name}: {line}")
    check(line.startswith(wanted_start), f"{name}: the line does not start with {wanted_start!r}")
    for w in words:
        check(w in line, f"{name}: the line does not name {w!r}")


def says_what_to_do(name, run, wanted_start):
    says_in_one_line(name, run, wanted_start, ("desktop session", "xvfb-run -a"))


# A machine where this user is not root and sudo is not installed, and where no Debian
# package is installed yet: a PATH holding only the tools the scripts use before they
# install anything, with `id -u` saying 1000 and dpkg-query knowing no package.
def user_without_sudo_path(folder):
    bin_dir = os.path.join(folder, "no-sudo-bin")
    os.mkdir(bin_dir)
    for tool in ("bash", "env", "dirname", "uname", "sed", "awk", "grep", "cat", "nproc", "mkdir"):
        found = shutil.which(tool)
        if found:
            os.symlink(found, os.path.join(bin_dir, tool))
    fakes = {"id": '[ "$1" = -u ] && echo 1000 && exit 0\nexec %s "$@"\n' % shutil.which("id"),
             "dpkg-query": "exit 1\n"}
    for name, body in fakes.items():
        path = os.path.join(bin_dir, name)
        with open(path, "w") as f:
            f.write("#!%s\n%s" % (shutil.which("bash"), body))
        os.chmod(path, 0o755)
    return bin_dir


def says_how_to_install(name, run, wanted_start):
    says_in_one_line(name, run, wanted_start, ("as root", "install sudo"))


def without_sudo(scripts, env, folder):
    env = {**env, "PATH": user_without_sudo_path(folder)}
    setup = subprocess.run([os.path.join(scripts, "setup"), "--program"], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60)
    says_how_to_install("scripts/setup --program without sudo", setup, "scripts/setup:")
    check("libgtk-3-dev" in setup.stderr and "apt-get install" in setup.stderr,
          "scripts/setup without sudo does not give the packages to install")
    run = subprocess.run([os.path.join(scripts, "run"), "--simulated"], env={**env, "DISPLAY": "somehost:0", "PORVALE_RUN_BUILD_DIR": os.path.join(folder, "build-no-sudo")},
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    says_how_to_install("scripts/run without sudo", run, "scripts/setup:")
    # The suites that need no root: everything the tests need is missing, so setup says it.
    test = subprocess.run([os.path.join(scripts, "test")], env={**env, "PORVALE_SKIP_USB_VM": "1"},
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    says_how_to_install("scripts/test without sudo", test, "scripts/setup:")
    check("chromium" in test.stderr, "scripts/test's setup without sudo does not name the tests' packages")
    # With the USB guest suite, scripts/test stops before its setup: the guest needs root.
    usb = subprocess.run([os.path.join(scripts, "test")], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=60)
    lines = usb.stderr.splitlines()
    check(usb.returncode == 1 and len(lines) == 1 and lines[0].startswith("scripts/test:")
          and "run as root" in lines[0] and "PORVALE_SKIP_USB_VM=1" in lines[0],
          f"scripts/test without sudo: {usb.returncode} {usb.stderr!r}")
    check(usb.stdout == "", f"scripts/test without sudo printed {usb.stdout!r} before it stopped")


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
        check("package xvfb" in script.stderr, "scripts/run does not name the package that brings xvfb-run")
        check(script.stdout == "", f"scripts/run printed {script.stdout!r} before it stopped")
        check(not os.path.exists(build), "scripts/run made its build folder before it stopped")

        # Past the display check the run makes its build folder first, before anything is
        # installed or built: one that cannot be made stops it there, and at once.
        blocker = os.path.join(folder, "a-file")
        with open(blocker, "w"):
            pass
        unmakeable = os.path.join(blocker, "build-run")

        # Sockets that are there: an X server listening under the abstract name only (as one in
        # another mount namespace does), and a Wayland compositor's socket in XDG_RUNTIME_DIR.
        x_alive = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        x_alive.bind("\0/tmp/.X11-unix/X4094")
        x_alive.listen()
        wayland_alive = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        wayland_alive.bind(os.path.join(folder, "wayland-here"))
        wayland_alive.listen()
        gone = [("a local X display", {"DISPLAY": ":4093"}, ["DISPLAY=:4093", "/tmp/.X11-unix/X4093"]),
                ("a local X display by its unix name", {"DISPLAY": "unix:4093.0"}, ["DISPLAY=unix:4093.0"]),
                ("a Wayland name", {"WAYLAND_DISPLAY": "wayland-gone"},
                 ["WAYLAND_DISPLAY=wayland-gone", os.path.join(folder, "wayland-gone")]),
                ("a Wayland path", {"WAYLAND_DISPLAY": os.path.join(folder, "no-such-socket")}, ["no-such-socket"]),
                ("both displays", {"DISPLAY": ":4093", "WAYLAND_DISPLAY": "wayland-gone"},
                 ["DISPLAY=:4093", "WAYLAND_DISPLAY=wayland-gone"])]
        for name, names, words in gone:
            run = subprocess.run([a.run_script, "--simulated"],
                                 env={**env, **names, "PORVALE_RUN_BUILD_DIR": unmakeable},
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            says_what_to_do(f"scripts/run, {name} gone", run, "scripts/run: Porvale's window needs a display")
            for w in words:
                check(w in run.stderr, f"scripts/run, {name} gone does not name {w!r}")

        going_on = [("a remote X display", {"DISPLAY": "somehost:0"}),
                    ("an ssh forwarding", {"DISPLAY": "localhost:10.0"}),
                    ("a local X display that is there", {"DISPLAY": ":4094"}),
                    ("a Wayland socket that is there", {"WAYLAND_DISPLAY": "wayland-here"}),
                    ("one display gone and one there", {"DISPLAY": ":4093", "WAYLAND_DISPLAY": "wayland-here"})]
        for name, names in going_on:
            run = subprocess.run([a.run_script, "--simulated"],
                                 env={**env, **names, "PORVALE_RUN_BUILD_DIR": unmakeable},
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            check(run.returncode != 0 and "needs a display" not in run.stderr and "mkdir" in run.stderr,
                  f"scripts/run on {name} did not go on to make its build folder: {run.returncode} {run.stderr!r}")
        x_alive.close()
        wayland_alive.close()

        without_sudo(os.path.dirname(a.run_script), env, folder)

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
