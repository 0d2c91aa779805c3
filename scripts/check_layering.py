#!/usr/bin/env python3
"""Fails on an #include that runs against the arrows between the native side's parts.

The arrows run one way: the programs (programs/, harness/) -> the GTK window
(window/) -> the transfers (with drag-out) -> the device session -> the frame ->
the window-shell interface (shell/) -> logging -> the engine (with the MTP port interface
it drives). The simulated port and
the libmtp adapter sit on the engine; only the programs pick one.
GTK, GLib and WebKit headers belong to window/ alone; libmtp and libusb headers to the
libmtp adapter alone.

A source under app/src outside the parts' folders is refused too, and so are folders of
app/src that include each other (directly or round a longer loop), within a part as well as
across parts: a part's rooms (transfers/, transfers/dragout/, transfers/running/) follow
arrows of their own.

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


def resolve(root, rel, name):
    """The file a quoted include finds, relative to ROOT: beside the including file first,
    then under the include roots; None for an include found nowhere (a generated file)."""
    candidates = [os.path.join(os.path.dirname(rel), name)] + [os.path.join(r, name) for r in INCLUDE_ROOTS]
    for candidate in candidates:
        if os.path.isfile(os.path.join(root, candidate)):
            return os.path.normpath(candidate).replace(os.sep, "/")
    return None


def part_of_include(found, own):
    """The part of an included file; an include found nowhere is the including file's own."""
    part = None if found is None else part_of_file(found)
    return own if part is None else part


def folder_loops(edges):
    """The faults of folders that include each other. `edges` maps (folder, folder) to the
    first include that makes the arrow; every arrow inside a loop is reported."""
    graph = {}
    for source, target in edges:
        graph.setdefault(source, set()).add(target)
        graph.setdefault(target, set())

    def reaches(start):
        seen, todo = set(), [start]
        while todo:
            for nxt in graph[todo.pop()]:
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return seen

    reach = {folder: reaches(folder) for folder in graph}
    faults = []
    for (source, target), (rel, number, name) in sorted(edges.items()):
        if source in reach[target]:
            loop = sorted({source} | {f for f in reach[source] if source in reach[f]})
            faults.append(f'{rel}:{number}: "{name}": {source}/ includes {target}/, which includes it back '
                          f"(folders in a loop: {', '.join(loop)})")
    return faults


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
    edges = {}  # (folder, folder) under app/src -> the first include of one from the other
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
                        found = resolve(root, rel, name)
                        target = part_of_include(found, own)
                        here, there = os.path.dirname(rel), None if found is None else os.path.dirname(found)
                        if there and here != there and rel.startswith("app/src/") and found.startswith("app/src/"):
                            edges.setdefault((here, there), (rel, number, name))
                        if not allowed(own, target):
                            faults.append(f'{rel}:{number}: "{name}": the {describe(own)} may not include '
                                          f"the {describe(target)}")
    return faults + folder_loops(edges)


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
