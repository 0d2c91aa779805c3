#!/usr/bin/env python3
"""Installs the build into an empty prefix with `cmake --install --strip`, as README.md's
install line does, and checks each file that lands there: the program (stripped of its
symbols and debug information), the desktop entry (whose Exec must name the installed
program, however its path is quoted), the hicolor icons at their sizes and the AppStream
metainfo, and that nothing else is installed. Then the README's uninstall lines, on scratch
prefixes that already hold folders of their own (an empty bin/ as Debian's /usr/local has, a
~/.local with its share/applications): they leave each prefix as it was before the install,
also after a second install over the first and after a folder was made again by another
program between an uninstall and the next install."""

import argparse
import configparser
import ctypes
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


# The value of a desktop-entry string: \s, \n, \t, \r and \\ stand for their characters.
def unescape_string(value):
    out, i = [], 0
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value) and value[i + 1] in escapes:
            out.append(escapes[value[i + 1]])
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


# The argument vector an Exec value starts: arguments split at blanks, double-quoted ones
# taking \" \` \$ \\ as their character, and %% as one %.
def exec_argv(value):
    text = unescape_string(value)
    args, i = [], 0
    while i < len(text):
        if text[i] == " ":
            i += 1
            continue
        arg = []
        if text[i] == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
                    i += 1
                arg.append(text[i])
                i += 1
            if i >= len(text):
                raise ValueError("unterminated quote in Exec: " + value)
            i += 1
        else:
            while i < len(text) and text[i] != " ":
                arg.append(text[i])
                i += 1
        args.append("".join(arg).replace("%%", "%"))
    return args


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def read(path):
    with open(path, "rb") as f:
        return f.read()


# The names of a 64-bit little-endian ELF file's sections, None for any other file.
def elf_sections(data):
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return None
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][4]
    names = []
    for name, *_ in headers:
        start = names_at + name
        names.append(data[start:data.index(b"\0", start)].decode())
    return names


def check_program(path, built):
    mode = os.stat(path).st_mode
    check(stat.S_ISREG(mode), f"{path} is not a regular file")
    check(mode & 0o111 == 0o111, f"{path} is not executable by everyone: {oct(mode & 0o777)}")
    sections = elf_sections(read(path))
    if not check(sections is not None, f"{path} is not a program"):
        return
    kept = [s for s in sections if s == ".symtab" or s.startswith(".debug")]
    check(not kept, f"{path} is not stripped: it keeps {kept}")
    # The built program itself keeps them (the build type carries debug information), so
    # the install is what strips it.
    check(".symtab" in (elf_sections(read(built)) or []), f"{built} has no symbols to strip")
    print(f"{path}: {os.path.getsize(path)} bytes installed, {os.path.getsize(built)} built")


def check_web_process_module(path):
    """The module the window has WebKit load into its web process, where the window looks
    for it from bin/: stripped, answering WebKit's entry point, changeable by its owner alone."""
    mode = os.stat(path).st_mode
    check(stat.S_ISREG(mode), f"{path} is not a regular file")
    for p in (path, os.path.dirname(path)):
        check(os.stat(p).st_mode & 0o022 == 0, f"{p} may be changed by others: {oct(os.stat(p).st_mode & 0o777)}")
    sections = elf_sections(read(path))
    if not check(sections is not None, f"{path} is not a shared library"):
        return
    check(".symtab" not in sections, f"{path} is not stripped")
    exported = subprocess.run(["nm", "-D", "--defined-only", path], stdout=subprocess.PIPE, text=True).stdout.split()
    check("webkit_web_extension_initialize" in exported, f"{path} does not export webkit_web_extension_initialize")


def check_desktop_entry(path, prefix, app_id):
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str  # keys are case-sensitive
    entry.read(path, encoding="utf-8")
    if not check(entry.has_section("Desktop Entry"), f"{path} has no [Desktop Entry] group"):
        return
    group = entry["Desktop Entry"]
    wanted = {
        "Type": "Application",
        "Name": "Porvale",
        "Icon": app_id,
        "Terminal": "false",
        "Categories": "Utility;FileManager;",
        "StartupWMClass": app_id,
    }
    for key, value in wanted.items():
        check(group.get(key) == value, f"{path}: {key} is {group.get(key)!r}, not {value!r}")
    check(bool(group.get("Comment")), f"{path} has no Comment")
    try:
        argv = exec_argv(group.get("Exec", ""))
    except ValueError as e:
        check(False, str(e))
        return
    program = os.path.join(prefix, "bin", "porvale")
    check(argv == [program], f"{path}: Exec starts {argv}, not {[program]}")
    seen = glib_view(path)
    if check(seen is not None, f"GLib does not load {path}"):
        check(seen["StartupWMClass"] == app_id, f"GLib reads StartupWMClass {seen['StartupWMClass']!r}")


# What GLib's own loader (the one GNOME's application list uses) makes of the entry: None
# when it refuses it, e.g. because the program Exec names cannot be found.
def glib_view(path):
    gio = ctypes.CDLL("libgio-2.0.so.0")
    gio.g_desktop_app_info_new_from_filename.restype = ctypes.c_void_p
    gio.g_desktop_app_info_new_from_filename.argtypes = [ctypes.c_char_p]
    gio.g_desktop_app_info_get_startup_wm_class.restype = ctypes.c_char_p
    gio.g_desktop_app_info_get_startup_wm_class.argtypes = [ctypes.c_void_p]
    gio.g_object_unref.argtypes = [ctypes.c_void_p]
    info = gio.g_desktop_app_info_new_from_filename(os.fsencode(path))
    if not info:
        return None
    wm_class = gio.g_desktop_app_info_get_startup_wm_class(info)
    gio.g_object_unref(info)
    return {"StartupWMClass": wm_class.decode() if wm_class else None}


def check_icon(path, source, size):
    data = read(path)
    check(data == read(source), f"{path} differs from {source}")
    check(png_size(data) == (size, size), f"{path} is {png_size(data)}, not {size} x {size}")


def check_svg(path, source):
    data = read(path)
    check(data == read(source), f"{path} differs from {source}")
    check(ET.fromstring(data).tag == "{http://www.w3.org/2000/svg}svg", f"{path} is not an SVG image")


def check_metainfo(path, app_id):
    root = ET.parse(path).getroot()
    check(root.tag == "component" and root.get("type") == "desktop-application",
          f"{path} is not a desktop application's component")
    check(root.findtext("id") == app_id, f"{path}: id is {root.findtext('id')!r}")
    launchable = root.find("launchable")
    check(launchable is not None and launchable.get("type") == "desktop-id"
          and launchable.text == app_id + ".desktop", f"{path} does not launch {app_id}.desktop")
    check(root.findtext("provides/binary") == "porvale", f"{path} does not provide the binary porvale")


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


# The README's uninstall commands, the files' line and the folders' line, for this build.
def uninstall_commands(build_dir):
    with open(README, encoding="utf-8") as f:
        spans = re.findall(r"`([^`\n]+)`", f.read())
    files = [c for c in spans if c.startswith("xargs") and "rm -f" in c]
    folders = [c for c in spans if c.startswith("xargs") and "rmdir" in c]
    if not check(len(files) == 1 and len(folders) == 1, f"README.md: uninstall lines {files} {folders}"):
        return []
    quoted = "'" + build_dir.replace("'", "'\\''") + "'"
    return [c.replace("build-install", quoted) for c in (files[0], folders[0])]


# Every folder and file below `prefix`, folders marked with a trailing /.
def contents(prefix):
    out = set()
    for folder, dirs, files in os.walk(prefix):
        rel = os.path.relpath(folder, prefix)
        out.update(os.path.normpath(os.path.join(rel, d)) + "/" for d in dirs)
        out.update(os.path.normpath(os.path.join(rel, f)) for f in files)
    return out


def install(cmake, build_dir, prefix):
    done = subprocess.run([cmake, "--install", build_dir, "--strip", "--prefix", prefix],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return check(done.returncode == 0, f"cmake --install --prefix {prefix} failed:\n{done.stdout}")


def uninstall(commands, name):
    for command in commands:
        done = subprocess.run(["bash", "-c", command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        check(done.returncode == 0 and not done.stdout, f"{name}: {command!r} said {done.stdout!r} ({done.returncode})")


def check_uninstall(cmake, build_dir, scratch):
    commands = uninstall_commands(build_dir)
    if not commands:
        return
    shutil.rmtree(scratch, ignore_errors=True)
    # /usr/local as Debian leaves it: empty folders of the system's own.
    usr_local = os.path.join(scratch, "usr", "local")
    for d in ("bin", "lib", "share", "include", "sbin", "src"):
        os.makedirs(os.path.join(usr_local, d))
    # A ~/.local where other programs keep their things.
    home_local = os.path.join(scratch, "home", ".local")
    os.makedirs(os.path.join(home_local, "share", "applications"))
    os.makedirs(os.path.join(home_local, "state"))
    with open(os.path.join(home_local, "share", "recently-used.xbel"), "w"):
        pass
    for prefix in (usr_local, home_local):
        before = contents(prefix)
        if install(cmake, build_dir, prefix) and install(cmake, build_dir, prefix):
            check(os.path.isfile(os.path.join(prefix, "bin", "porvale")), f"{prefix}: porvale not installed")
            uninstall(commands, prefix)
            left = contents(prefix)
            check(left == before, f"{prefix}: the uninstall left {sorted(left - before)} and removed "
                                  f"{sorted(before - left)}")
    # Removed with the uninstall, then made again by another program before the next install:
    # that folder is the other program's now, though the last install noted it as its own.
    os.makedirs(os.path.join(home_local, "bin"))
    before = contents(home_local)
    if install(cmake, build_dir, home_local):
        uninstall(commands, home_local)
        left = contents(home_local)
        check(left == before, f"{home_local}, bin/ made again in between: the uninstall left {sorted(left - before)} "
                              f"and removed {sorted(before - left)}")
    print("checked the README's uninstall lines")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--program", required=True, help="the built program the install copies")
    a = parser.parse_args()

    # First, so that the prefix the other tests read is the build's last install.
    check_uninstall(a.cmake, a.build_dir, os.path.join(os.path.dirname(a.prefix), "uninstall"))

    shutil.rmtree(a.prefix, ignore_errors=True)
    if not install(a.cmake, a.build_dir, a.prefix):
        for f in failures:
            print("FAIL:", f)
        return 1

    hicolor = os.path.join("share", "icons", "hicolor")
    checks = {
        os.path.join("bin", "porvale"): lambda p: check_program(p, a.program),
        os.path.join("lib", "porvale", "web-process", "libporvale-page-collector.so"): check_web_process_module,
        os.path.join("share", "applications", a.app_id + ".desktop"):
            lambda p: check_desktop_entry(p, a.prefix, a.app_id),
        os.path.join("share", "metainfo", a.app_id + ".metainfo.xml"): lambda p: check_metainfo(p, a.app_id),
        os.path.join(hicolor, "scalable", "apps", a.app_id + ".svg"):
            lambda p: check_svg(p, os.path.join(a.assets, "icon.svg")),
    }
    for size, source in ((32, "32x32.png"), (128, "128x128.png"), (256, "128x128@2x.png")):
        checks[os.path.join(hicolor, f"{size}x{size}", "apps", a.app_id + ".png")] = (
            lambda p, s=size, src=source: check_icon(p, os.path.join(a.assets, "icons", src), s))

    found = set()
    for folder, _, files in os.walk(a.prefix):
        found.update(os.path.relpath(os.path.join(folder, f), a.prefix) for f in files)
    for rel in sorted(set(checks) - found):
        check(False, f"not installed: {rel}")
    for rel in sorted(found - set(checks)):
        check(False, f"installed but not expected: {rel}")
    for rel in sorted(set(checks) & found):
        checks[rel](os.path.join(a.prefix, rel))
        print(f"checked {rel}")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
