#!/usr/bin/env python3
"""A first run without a display, as a newcomer on a headless machine meets it: the program
(porvale-sim starts as porvale does) and scripts/run each end at once with a failure
status and one line that says what to do, naming a desktop session and `xvfb-run -a`, also
when DISPLAY names a display that is not there;
scripts/run says it before it installs or builds anything, names the package that brings
xvfb-run, and also stops for a local X display (its socket, or its TCP port as an ssh login's
localhost:10 forwards it) or a Wayland socket that nothing listens at, while a display it
cannot judge from here (a remote one) or one that is there lets it go on.
scripts/run and scripts/test read their arguments first: --help prints the usage, and one
they do not know stops them with the usage before anything is installed or built.
And a user who is not root on a machine without sudo: scripts/setup, scripts/run's setup and
scripts/test each stop with one sentence saying how to install what is missing (as root, or
by installing sudo), naming each package once, instead of a shell's "sudo: command not found".
A start on a display without a session bus leaves nothing of the program's behind and warns
of nothing.
Every command runs in an environment built here, and the whole again with the caller's
PORVALE_* variables set (scripts/test's PORVALE_SKIP_USB_VM=1 among them)."""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


# The environment the checks run their commands in: built here from nothing but the caller's
# PATH, so that what the caller has set (scripts/test's PORVALE_SKIP_USB_VM, a DISPLAY, a
# session bus) reaches none of them.
def headless_env(folder):
    home = os.path.join(folder, "home")
    os.makedirs(home, exist_ok=True)
    # GDK looks for a Wayland socket in XDG_RUNTIME_DIR even without WAYLAND_DISPLAY.
    return {"PATH": os.environ.get("PATH", os.defpath), "HOME": home, "LANG": "C.UTF-8", "TMPDIR": folder,
            "XDG_RUNTIME_DIR": folder, "XDG_STATE_HOME": os.path.join(folder, "state")}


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
    os.makedirs(bin_dir)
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


# Each package the su -c command installs is named once in all the run printed: the
# command is the one place to copy them from.
def names_each_package_once(name, run):
    found = re.search(r"apt-get install --no-install-recommends ([^']+)'", run.stderr)
    if not check(found, f"{name}: no su -c command with the packages: {run.stderr!r}"):
        return
    words = re.findall(r"[\w.+-]+", run.stdout + run.stderr)
    for package in found.group(1).split():
        check(words.count(package) == 1, f"{name}: names {package} {words.count(package)} times, not once")


def without_sudo(scripts, env, folder):
    env = {**env, "PATH": user_without_sudo_path(folder)}
    setup = subprocess.run([os.path.join(scripts, "setup"), "--program"], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60)
    says_how_to_install("scripts/setup --program without sudo", setup, "scripts/setup:")
    check("libgtk-3-dev" in setup.stderr and "apt-get install" in setup.stderr,
          "scripts/setup without sudo does not give the packages to install")
    names_each_package_once("scripts/setup --program without sudo", setup)
    run = subprocess.run([os.path.join(scripts, "run"), "--simulated"], env={**env, "DISPLAY": "somehost:0", "PORVALE_RUN_BUILD_DIR": os.path.join(folder, "build-no-sudo")},
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    says_how_to_install("scripts/run without sudo", run, "scripts/setup:")
    names_each_package_once("scripts/run without sudo", run)
    check(not os.path.exists(os.path.join(folder, "build-no-sudo")),
          "scripts/run without sudo made its build folder though its setup stopped")
    # The suites that need no root: everything the tests need is missing, so setup says it.
    test = subprocess.run([os.path.join(scripts, "test")], env={**env, "PORVALE_SKIP_USB_VM": "1"},
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    says_how_to_install("scripts/test without sudo", test, "scripts/setup:")
    check("chromium" in test.stderr, "scripts/test's setup without sudo does not name the tests' packages")
    names_each_package_once("scripts/test without sudo", test)
    # With the USB guest suite, scripts/test stops before its setup: the guest needs root.
    usb = subprocess.run([os.path.join(scripts, "test")], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=60)
    lines = usb.stderr.splitlines()
    check(usb.returncode == 1 and len(lines) == 1 and lines[0].startswith("scripts/test:")
          and "run as root" in lines[0] and "PORVALE_SKIP_USB_VM=1" in lines[0],
          f"scripts/test without sudo: {usb.returncode} {usb.stderr!r}")
    check(usb.stdout == "", f"scripts/test without sudo printed {usb.stdout!r} before it stopped")


# A TCP socket listening where the X display N of this machine would, on 127.0.0.1: the
# socket and N.
def listening_x_tcp_display():
    for n in range(4000, 4100):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            listener.bind(("127.0.0.1", 6000 + n))
        except OSError:
            listener.close()
            continue
        listener.listen()
        return listener, n
    raise RuntimeError("no free TCP port between 10000 and 10100")


# Whether a connection to TCP port `port` of `host` is refused (or that address family is
# not there at all).
def nothing_listens(family, host, port):
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        try:
            return probe.connect_ex((host, port)) != 0
        except OSError:
            return True


# An X display N of this machine whose TCP port nothing listens at, on either address.
def free_x_tcp_display():
    for n in range(4100, 4200):
        if nothing_listens(socket.AF_INET, "127.0.0.1", 6000 + n) and nothing_listens(socket.AF_INET6, "::1", 6000 + n):
            return n
    raise RuntimeError("no TCP port between 10100 and 10200 without a listener")


# `env` with `names` set, a name given None left out, and `more` set.
def with_names(env, names, **more):
    out = {**env, **names, **more}
    return {k: v for k, v in out.items() if v is not None}


# A script run as a user would, with `args`, else scripts/run's --simulated.
def run_script(script, env, *args):
    return subprocess.run([script, *args] if args else [script, "--simulated"], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)


# scripts/run and scripts/test read their arguments before anything else: --help prints the
# usage, an argument they do not know stops them with one line and the usage, and neither
# installs, builds or checks anything first (the user without sudo would hear so).
def arguments_are_read_first(scripts, env, folder):
    env = {**env, "PATH": user_without_sudo_path(os.path.join(folder, "arguments")), "DISPLAY": "somehost:0",
           "PORVALE_RUN_BUILD_DIR": os.path.join(folder, "build-arguments")}
    cases = [("run", ["--help"], 0), ("test", ["--help"], 0),
             ("run", ["--verbose"], 2), ("run", ["--simulated", "extra"], 2), ("run", ["--device"], 2),
             ("run", ["--device", os.path.join(folder, "no-such-fixture.json")], 2),
             ("run", ["--device", os.path.join(os.path.dirname(scripts), "app/fixtures/sample-device.json")], 2),
             ("test", ["--help", "--help"], 0), ("test", [""], 2), ("test", ["-j4"], 2),
             ("test", ["-j4", "--help"], 2)]
    for script, args, status in cases:
        name = f"scripts/{script} {' '.join(args)}"
        run = run_script(os.path.join(scripts, script), env, *args)
        told = (run.stdout if status == 0 else run.stderr).splitlines()
        check(run.returncode == status, f"{name}: exit status {run.returncode}, not {status} ({run.stderr!r})")
        if status == 0:
            check(run.stderr == "" and told and told[0].startswith(f"usage: scripts/{script}"),
                  f"{name}: no usage on standard output: {run.stdout!r} {run.stderr!r}")
        else:
            check(run.stdout == "" and len(told) == 2 and told[0].startswith(f"scripts/{script}: ")
                  and told[1].startswith(f"usage: scripts/{script}"),
                  f"{name}: not one line and the usage: {run.stdout!r} {run.stderr!r}")
    check(not os.path.exists(env["PORVALE_RUN_BUILD_DIR"]), "scripts/run made its build folder for an argument")


# The processes whose environment holds `line`: those the program started, and theirs, also
# in sessions of their own (a bus daemon's).
def processes_with(line):
    out = []
    wanted = line.encode()
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    out.append(int(entry))
        except (OSError, ValueError):
            continue
    return out


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "(gone)"


# A start on a display with no session bus (none named, none in XDG_RUNTIME_DIR), as under
# xvfb-run: nothing of the program's outlives it (GLib and the accessibility bridge would
# start a bus through dbus-launch, which stays), and it prints no warning.
def starts_without_session_bus(program, env, display):
    started = subprocess.Popen([program], env={**env, **display}, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    # Up once its page's process is: the bridge and GLib have looked for a bus by then.
    deadline = time.monotonic() + 60
    mark = f"TMPDIR={env['TMPDIR']}"
    up = False
    while not up and time.monotonic() < deadline and started.poll() is None:
        up = any("WebKitWebProcess" in command_of(p) for p in processes_with(mark))
        time.sleep(0.2)
    check(up, f"the program without a session bus did not start its page (status {started.poll()})")
    time.sleep(1)
    started.terminate()
    _, err = started.communicate(timeout=60)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and processes_with(mark):
        time.sleep(0.2)
    left = {p: command_of(p) for p in processes_with(mark)}
    check(not left, f"the program without a session bus left these behind: {left}")
    for p in left:
        os.kill(p, signal.SIGKILL)
    check("WARNING" not in err, f"the program without a session bus warned: {err!r}")


# What the caller may have set that the checks must not depend on: scripts/test's own
# PORVALE_SKIP_USB_VM, build folders elsewhere, a log level.
POLLUTED = {"PORVALE_SKIP_USB_VM": "1", "PORVALE_BUILD_DIR": "/nonexistent/build",
            "PORVALE_RUN_BUILD_DIR": "/nonexistent/build-run", "PORVALE_LOG": "trace"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="porvale-sim")
    parser.add_argument("--run-script", required=True, help="scripts/run")
    parser.add_argument("--again", action="store_true", help="the run again in a caller's environment (internal)")
    a = parser.parse_args()

    if not a.again:
        # The same checks once more with the caller's variables set, whatever the caller set.
        again = subprocess.run([sys.executable, os.path.abspath(__file__), "--program", a.program, "--run-script",
                                a.run_script, "--again"], env={**os.environ, **POLLUTED}, stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=240)
        check(again.returncode == 0, f"with {' '.join(f'{k}={v}' for k, v in POLLUTED.items())} set, the checks "
              f"failed:\n{again.stdout}{again.stderr}")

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

        # Past the display check the run sees first whether it can make its build folder, before
        # anything is installed or built: one that cannot be made stops it there, and at once.
        blocker = os.path.join(folder, "a-file")
        with open(blocker, "w"):
            pass
        unmakeable = os.path.join(blocker, "build-run")

        # Sockets that are there: an X server listening under the abstract name only (as one in
        # another mount namespace does), a Wayland compositor's socket in XDG_RUNTIME_DIR, and an
        # X display over TCP on this machine (an ssh login's forwarding).
        x_alive = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        x_alive.bind("\0/tmp/.X11-unix/X4094")
        x_alive.listen()
        wayland_alive = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        wayland_alive.bind(os.path.join(folder, "wayland-here"))
        wayland_alive.listen()
        tcp_alive, tcp_display = listening_x_tcp_display()
        tcp_gone = free_x_tcp_display()
        gone = [("a local X display", {"DISPLAY": ":4093"}, ["DISPLAY=:4093", "/tmp/.X11-unix/X4093"]),
                ("a local X display by its unix name", {"DISPLAY": "unix:4093.0"}, ["DISPLAY=unix:4093.0"]),
                ("an ssh forwarding", {"DISPLAY": f"localhost:{tcp_gone}.0"},
                 [f"DISPLAY=localhost:{tcp_gone}.0", f"localhost port {6000 + tcp_gone}"]),
                ("an X display over TCP by its address", {"DISPLAY": f"127.0.0.1:{tcp_gone}"},
                 [f"127.0.0.1 port {6000 + tcp_gone}"]),
                ("an X display over IPv6", {"DISPLAY": f"[::1]:{tcp_gone}"}, [f"::1 port {6000 + tcp_gone}"]),
                ("a Wayland name", {"WAYLAND_DISPLAY": "wayland-gone"},
                 ["WAYLAND_DISPLAY=wayland-gone", os.path.join(folder, "wayland-gone")]),
                ("a Wayland name without XDG_RUNTIME_DIR", {"WAYLAND_DISPLAY": "wayland-here", "XDG_RUNTIME_DIR": None},
                 ["WAYLAND_DISPLAY=wayland-here", "XDG_RUNTIME_DIR, which is not set"]),
                ("a Wayland path", {"WAYLAND_DISPLAY": os.path.join(folder, "no-such-socket")}, ["no-such-socket"]),
                ("both displays", {"DISPLAY": ":4093", "WAYLAND_DISPLAY": "wayland-gone"},
                 ["DISPLAY=:4093", "WAYLAND_DISPLAY=wayland-gone"])]
        for name, names, words in gone:
            run = run_script(a.run_script, with_names(env, names, PORVALE_RUN_BUILD_DIR=unmakeable))
            says_what_to_do(f"scripts/run, {name} gone", run, "scripts/run: Porvale's window needs a display")
            for w in words:
                check(w in run.stderr, f"scripts/run, {name} gone does not name {w!r}")

        going_on = [("a remote X display", {"DISPLAY": "somehost:0"}),
                    ("an ssh forwarding that is there", {"DISPLAY": f"localhost:{tcp_display}.0"}),
                    ("an X display over TCP that is there", {"DISPLAY": f"127.0.0.1:{tcp_display}"}),
                    ("a local X display that is there", {"DISPLAY": ":4094"}),
                    ("a Wayland socket that is there", {"WAYLAND_DISPLAY": "wayland-here"}),
                    ("one display gone and one there", {"DISPLAY": ":4093", "WAYLAND_DISPLAY": "wayland-here"})]
        for name, names in going_on:
            run = run_script(a.run_script, with_names(env, names, PORVALE_RUN_BUILD_DIR=unmakeable))
            check(run.returncode == 1 and "needs a display" not in run.stderr
                  and f"cannot make its build folder {unmakeable}: {blocker} is not a folder" in run.stderr,
                  f"scripts/run on {name} did not go on to make its build folder: {run.returncode} {run.stderr!r}")
        x_alive.close()
        wayland_alive.close()
        tcp_alive.close()

        arguments_are_read_first(os.path.dirname(a.run_script), env, folder)
        if not a.again:
            if os.environ.get("DISPLAY"):
                display = {k: os.environ[k] for k in ("DISPLAY", "XAUTHORITY") if k in os.environ}
                starts_without_session_bus(a.program, env, display)
            else:
                print("not tried without a session bus: no DISPLAY (ctest runs under xvfb-run in scripts/test)")
        without_sudo(os.path.dirname(a.run_script), env, folder)

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
