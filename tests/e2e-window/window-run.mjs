// What a window suite sets up around its porvale-sim: the built program, the folder its
// screenshots go to, and a fresh root holding the program's own folders and its test control
// file, by which the processes of this run are found and, at the end, made sure to have ended.
import assert from "node:assert/strict";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { waitFor } from "./webdriver.mjs";

// The built porvale-sim, as PORVALE_SIM names it.
export function simProgram() {
  const program = process.env.PORVALE_SIM;
  assert.ok(program && existsSync(program), "PORVALE_SIM must name the built porvale-sim");
  return program;
}

// The folder screenshots go to: PORVALE_E2E_ARTIFACTS, else a temporary one of their own.
export function artifactsFolder() {
  const artifacts = process.env.PORVALE_E2E_ARTIFACTS ?? mkdtempSync(join(tmpdir(), "porvale-window-shots-"));
  mkdirSync(artifacts, { recursive: true });
  return artifacts;
}

// A fresh temporary root named from `prefix`, with the program's home, tmp and state folders
// and the suite's `extraDirs` below it (in `dirs`, by name) and an empty control file.
export function windowRun(prefix, extraDirs = []) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const dirs = Object.fromEntries(["home", "tmp", "state", ...extraDirs].map((name) => [name, join(root, name)]));
  Object.values(dirs).forEach((dir) => mkdirSync(dir, { recursive: true }));
  const controlFile = join(root, "control");
  writeFileSync(controlFile, "");

  // The porvale-sim processes started for this run (their environment names its control file).
  const programsOfThisRun = () => {
    const mark = `PORVALE_SIM_CONTROL=${controlFile}\0`;
    return readdirSync("/proc")
      .filter((name) => /^\d+$/.test(name))
      .filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/environ`, "latin1").includes(mark);
        } catch {
          return false;
        }
      })
      .map(Number);
  };

  const remove = () => rmSync(root, { recursive: true, force: true });

  // After the WebDriver session has quit. The program is the driver's child, not ours: should
  // it outlive the session, it would hold this run's output open for ever, so it is found by
  // its control file and ended, and the suite fails; else the root goes.
  const end = async () => {
    await waitFor("porvale-sim to end with the session", () => programsOfThisRun().length === 0, 60_000).catch(() => {
      for (const pid of programsOfThisRun()) process.kill(pid, "SIGKILL");
      throw new Error("porvale-sim did not end when the WebDriver session closed its window");
    });
    remove();
  };

  // A line for the simulated phone's test control, and the lines it wrote back.
  const control = (line) => appendFileSync(controlFile, `${JSON.stringify(line)}\n`);
  const outLines = () =>
    existsSync(`${controlFile}.out`)
      ? readFileSync(`${controlFile}.out`, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
      : [];

  return { dirs, controlFile, remove, end, control, outLines };
}
