#!/usr/bin/env python3
"""A build with nothing changed does nothing: the page's build step reads exactly the
page's sources and configuration (nothing the tests or npm write beside them), and
building the configured tree again runs no step. Needs a tree built with Ninja."""

import argparse
import os
import re
import subprocess
import sys

# The page's configuration beside its sources (frontend/src/).
CONFIGURATION = ["index.html", "package.json", "package-lock.json", "vite.config.ts", "tsconfig.json",
                 "tsconfig.page.json"]


# The inputs of the step that makes `output`, as `ninja -t query` lists them.
def step_inputs(ninja, build_dir, output):
    query = subprocess.run([ninja, "-C", build_dir, "-t", "query", output],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=True)
    inputs, reading = [], False
    for line in query.stdout.splitlines():
        if line.startswith("  input:"):
            reading = True
        elif line.startswith("  outputs:"):
            reading = False
        elif reading and line.startswith("    "):
            inputs.append(line.strip().removeprefix("| ").removeprefix("|| "))
    return inputs


def check_page_inputs(ninja, build_dir, frontend, page_output):
    frontend = os.path.realpath(frontend)
    wanted = {os.path.join(frontend, name) for name in CONFIGURATION}
    for folder, _, files in os.walk(os.path.join(frontend, "src")):
        wanted.update(os.path.join(folder, f) for f in files)
    found = {os.path.realpath(p) for p in step_inputs(ninja, build_dir, page_output)}
    found = {p for p in found if p.startswith(frontend + os.sep)}
    failures = [f"the page's build reads {os.path.relpath(p, frontend)}, which is not the page's"
                for p in sorted(found - wanted)[:20]]
    failures += [f"the page's build does not read {os.path.relpath(p, frontend)}" for p in sorted(wanted - found)]
    if len(found - wanted) > 20:
        failures.append(f"... and {len(found - wanted) - 20} more files that are not the page's")
    return failures


# Builds the tree again; every step it runs, but the check of the globbed folders that
# each build makes, is a step the first build left to do.
def check_second_build(ninja, build_dir):
    build = subprocess.run([ninja, "-C", build_dir, "-d", "explain"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = build.stdout.splitlines()
    steps = [l for l in lines if re.match(r"\[\d+/\d+\] ", l) and "Re-checking globbed directories" not in l]
    if build.returncode != 0 or steps:
        reasons = [l for l in lines if l.startswith("ninja explain:") and "VerifyGlobs" not in l
                   and "verify_globs" not in l]
        print("\n".join(reasons[:40] + steps[:40]))
        return [f"building again with nothing changed ran {len(steps)} steps (exit {build.returncode})"]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ninja", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--frontend", required=True)
    parser.add_argument("--page-output", required=True)
    a = parser.parse_args()

    failures = check_page_inputs(a.ninja, a.build_dir, a.frontend, a.page_output)
    failures += check_second_build(a.ninja, a.build_dir)
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("the page's build reads its sources and configuration alone; a second build ran no step")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
