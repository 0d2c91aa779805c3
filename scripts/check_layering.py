#!/usr/bin/env python3
"""Fails on an #include that runs against the arrows between the native side's parts.

The arrows run one way: the programs (programs/, harness/) -> the GTK window
(window/) -> the transfers (with drag-out) -> the device session -> the frame ->
the window-shell interface (shell/) -> logging -> the engine (with the MTP port interface
it drives). The simulated port and
the libmtp adapter sit on the engine; only the programs pick one.
GTK, GLib and WebKit headers belong to window/ alone; libmtp and libusb headers to the
libmtp adapter alone.

A source under app/src outside the parts' folders is refused too.

Usage: check_layering.py [ROOT]   (ROOT holds app/src and transfer-engine; default: the
checkout this script is in). Prints each wrong include and exits 1 when there is one.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# Ranks: a file may include its own part and parts of a lower rank (adapters: see below).
ENGINE, LOGGING, SHELL, FRAME, SESSION, TRANSFERS, WINDOW, PROGRAMS = range(8)
NAMES = {ENGINE: "engine", LOGGING: "logging", SHELL: "window-shell interface (shell/)", FRAME: "frame",
         SESSION: "device session", TRANSFERS: "transfers", WINDOW: "GTK window (window/)",
         PROGRAMS: "programs"}
SIM, LIBMTP = "simulated port", "libmtp adapter"

TOOLKIT = re.compile(r"^(gtk/|gdk/|gdk-pixbuf/|glib|gio/|gobject/|webkit|webkit2/|JavaScriptCore/|jsc/|libsoup/)")
USB_MTP = re.compile(r"^(libmtp|libusb)")


# Folder prefixes and their parts; the first that matches wins, so deeper folders come first.
FOLDERS = (
    ("app/src/programs/", PROGRAMS), ("app/src/harness/", PROGRAMS),
    ("app/src/window/", WINDOW), ("app/src/shell/", SHELL),
    ("app/src/transfers/", TRANSFERS), ("app/src/session/", SESSION), ("app/src/frame/", FRAME),
    ("app/src/logging/", LOGGING),
    ("transfer-engine/mtp/libmtp/", LIBMTP), ("transfer-engine/sim/", SIM),
    ("transfer-engine/src/", ENGINE), ("transfer-engine/include/", ENGINE), ("transfer-engine/mtp/include/", ENGINE),
)


def part_of_file(rel):
    """The part a source file belongs to, from its path under ROOT (None: not checked)."""
    for prefix, part in FOLDERS:
        if rel.startswith(prefix):
            return part
    return None


INCLUDE_ROOTS = ("app/src", "transfer-engine/include", "transfer-engine/mtp/include",
                 "transfer-engine/mtp/libmtp/include", "transfer-engine/sim/include")


def part_of_include(root, rel, name, own):
    """The part of the file a quoted include finds: beside the including file first, then
    under the include roots; an include found nowhere (a generated file) is the file's own."""
    candidates = [os.path.join(os.path.dirname(rel), name)] + [os.path.join(r, name) for r in INCLUDE_ROOTS]
    for candidate in candidates:
        if os.path.isfile(os.path.join(root, candidate)):
            part = part_of_file(os.path.normpath(candidate).replace(os.sep, "/"))
            return own if part is None else part
    return own


def allowed(own, target):
    if own == target:
        return True
    if own in (SIM, LIBMTP):  # the adapters stand on the engine only
        return target == ENGINE
    if target in (SIM, LIBMTP):
        return own == PROGRAMS
    return target < own


def describe(part):
    return NAMES.get(part, part)


def check(root):
    faults = []
    for top in ("app/src", "transfer-engine"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in ("tests", "node_modules"))
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, file)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                own = part_of_file(rel)
                if own is None:
                    if rel.startswith("app/src/"):
                        faults.append(f"{rel}: a source outside the parts' folders")
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        bracket, name = m.groups()
                        if bracket == "<":
                            if TOOLKIT.match(name) and own != WINDOW:
                                faults.append(f"{rel}:{number}: <{name}> outside window/")
                            elif USB_MTP.match(name) and own != LIBMTP:
                                faults.append(f"{rel}:{number}: <{name}> outside transfer-engine/mtp/libmtp")
                            continue
                        target = part_of_include(root, rel, name, own)
                        if not allowed(own, target):
                            faults.append(f'{rel}:{number}: "{name}": the {describe(own)} may not include '
                                          f"the {describe(target)}")
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if not os.path.isdir(os.path.join(root, "app", "src")):
        print(f"check_layering: no app/src under {root}", file=sys.stderr)
        return 2
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) or file(s) against the arrows")
        return 1
    print("includes follow the arrows")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
