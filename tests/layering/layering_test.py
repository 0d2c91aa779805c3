#!/usr/bin/env python3
"""The layering check refuses each kind of include against the arrows, planted in a small
tree of its own, and lets the includes that follow them through."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layering.py")

# The files every planted tree has, so that quoted includes resolve to a real file.
BASE = {
    "app/src/frame/events.hpp": "",
    "app/src/session/session.hpp": "",
    "app/src/transfers/transfer_args.hpp": "",
    "app/src/shell/shell.hpp": "",
    "app/src/window/gtk_shell.hpp": "",
    "app/src/programs/program.cpp": "",
    "app/src/harness/harness_shell.hpp": "",
    "app/src/logging/logger.hpp": "",
    "transfer-engine/include/porvale/engine/log.hpp": "",
    "transfer-engine/mtp/include/porvale/mtp/port.hpp": "",
    "transfer-engine/mtp/libmtp/include/porvale/mtp/libmtp_port.hpp": "",
    "transfer-engine/sim/include/porvale/sim/sim_port.hpp": "",
}

# (name, file, its include line, whether the check must refuse it)
CASES = [
    ("frame includes the session", "app/src/frame/run.cpp", '#include "session/session.hpp"', True),
    ("frame includes the transfers", "app/src/frame/dispatcher.cpp", '#include "transfers/transfer_args.hpp"', True),
    ("frame includes the window shell", "app/src/frame/menu.cpp", '#include "window/gtk_shell.hpp"', True),
    ("session includes the transfers", "app/src/session/probe.cpp", '#include "transfers/transfer_args.hpp"', True),
    ("session includes the window shell", "app/src/session/browse.cpp", '#include "window/gtk_shell.hpp"', True),
    ("transfers include a program", "app/src/transfers/dragout/drag_run.cpp", '#include "harness/harness_shell.hpp"', True),
    ("shell interface includes the frame", "app/src/shell/input_limits.cpp", '#include "frame/events.hpp"', True),
    ("window shell includes a program", "app/src/window/page.cpp", '#include "programs/program.cpp"', True),
    ("logging includes the frame", "app/src/logging/filter.cpp", '#include "frame/events.hpp"', True),
    ("logging includes the shell interface", "app/src/logging/filter.cpp", '#include "shell/shell.hpp"', True),
    ("engine includes logging", "transfer-engine/src/log.cpp", '#include "logging/logger.hpp"', True),
    ("session includes the libmtp adapter", "app/src/session/probe.cpp", '#include "porvale/mtp/libmtp_port.hpp"', True),
    ("frame includes the simulated port", "app/src/frame/application.cpp", '#include "porvale/sim/sim_port.hpp"', True),
    ("engine includes the simulated port", "transfer-engine/src/device.cpp", '#include "porvale/sim/sim_port.hpp"', True),
    ("GTK outside the window shell", "app/src/frame/menu.cpp", "#include <gtk/gtk.h>", True),
    ("WebKit outside the window shell", "app/src/harness/main.cpp", "#include <webkit2/webkit2.h>", True),
    ("GLib outside the window shell", "app/src/logging/sink.cpp", "#include <glib.h>", True),
    ("libusb outside the libmtp adapter", "app/src/window/desktop.cpp", "#include <libusb.h>", True),
    ("libmtp outside the libmtp adapter", "transfer-engine/src/device.cpp", "#include <libmtp.h>", True),
    ("program includes the window shell", "app/src/programs/main.cpp", '#include "window/gtk_shell.hpp"', False),
    ("harness includes the simulated port", "app/src/harness/main.cpp", '#include "porvale/sim/sim_port.hpp"', False),
    ("harness includes the transfers", "app/src/harness/main.cpp", '#include "transfers/transfer_args.hpp"', False),
    ("window shell includes the transfers", "app/src/window/page.cpp", '#include "transfers/transfer_args.hpp"', False),
    ("window shell includes the session", "app/src/window/page.cpp", '#include "session/session.hpp"', False),
    ("transfers include the session", "app/src/transfers/download_commands.cpp", '#include "session/session.hpp"', False),
    ("session includes the frame", "app/src/session/probe.cpp", '#include "frame/events.hpp"', False),
    ("frame includes the shell interface", "app/src/frame/application.cpp", '#include "shell/shell.hpp"', False),
    ("frame includes logging", "app/src/frame/run.cpp", '#include "logging/logger.hpp"', False),
    ("logging includes the engine", "app/src/logging/filter.cpp", '#include "porvale/engine/log.hpp"', False),
    ("the adapter includes the port", "transfer-engine/mtp/libmtp/usb.cpp", '#include "porvale/mtp/port.hpp"', False),
    ("GTK in the window shell", "app/src/window/desktop.cpp", "#include <gtk/gtk.h>", False),
    ("libusb in the libmtp adapter", "transfer-engine/mtp/libmtp/usb.cpp", "#include <libusb.h>", False),
    ("a standard header anywhere", "transfer-engine/src/device.cpp", "#include <string>", False),
]


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class LayeringCheck(unittest.TestCase):
    def test_cases(self):
        for name, rel, line, refused in CASES:
            with self.subTest(name):
                done = run_check({**BASE, rel: f"// planted\n{line}\n"})
                if refused:
                    self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                    self.assertIn(f"{rel}:2:", done.stdout)
                else:
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_a_source_outside_the_parts_folders(self):
        for rel in ("app/src/lib/menu.cpp", "app/src/dragout/drag_run.cpp", "app/src/main.cpp"):
            with self.subTest(rel):
                done = run_check({**BASE, rel: "// stray\n"})
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(f"{rel}: a source outside", done.stdout)

    def test_folders_that_include_each_other(self):
        # The drag's command beside the transfer commands includes drag-out, and drag-out
        # includes a record reader beside the commands: each include alone follows the
        # parts' arrows, the two together make a loop. So do three rooms in a ring.
        two_way = {
            "app/src/transfers/start_drag.cpp": '// command\n#include "transfers/dragout/drag.hpp"\n',
            "app/src/transfers/dragout/drag.hpp": '// drag\n#include "transfers/transfer_args.hpp"\n',
        }
        ring = {
            "app/src/transfers/start_drag.cpp": '// command\n#include "transfers/dragout/drag.hpp"\n',
            "app/src/transfers/dragout/drag.hpp": '// drag\n#include "transfers/running/args.hpp"\n',
            "app/src/transfers/running/args.hpp": '// records\n#include "transfers/start.hpp"\n',
            "app/src/transfers/start.hpp": "",
        }
        for name, planted, looping in (("two-way", two_way, two_way), ("ring", ring, [r for r in ring if ring[r]])):
            with self.subTest(name):
                done = run_check({**BASE, **planted})
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                for rel in looping:
                    self.assertIn(f"{rel}:2:", done.stdout)
                self.assertIn("which includes it back", done.stdout)
        one_way = {
            "app/src/transfers/start_drag.cpp": '// command\n#include "transfers/dragout/drag.hpp"\n'
                                                '#include "transfers/running/args.hpp"\n',
            "app/src/transfers/dragout/drag.hpp": '// drag\n#include "transfers/running/args.hpp"\n',
            "app/src/transfers/running/args.hpp": "",
        }
        with self.subTest("one way"):
            done = run_check({**BASE, **one_way})
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_the_tree_itself_follows_the_arrows(self):
        root = os.path.join(os.path.dirname(CHECK), "..")
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
