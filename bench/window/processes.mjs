// The CPU time the window's own processes (porvale-sim and WebKit's, found by the temporary
// folder their environment names) have used: a figure a busy machine does not inflate as
// much as the wall-clock ones.
import { readdirSync, readFileSync } from "node:fs";

const ticksPerMs = 100 / 1000; // Linux's USER_HZ

// Milliseconds of CPU (user and system) by process name, of the processes started with `tmp`
// as TMPDIR; with `mainThread`, of each process's main thread only (the page's main thread
// is the WebKitWebProcess's; its painting and compositing run on threads of their own).
export function cpuByProcess(tmp, { mainThread = false } = {}) {
  const mark = `TMPDIR=${tmp}\0`;
  const used = {};
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").includes(mark)) continue;
      const stat = readFileSync(mainThread ? `/proc/${pid}/task/${pid}/stat` : `/proc/${pid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      used[name] = (used[name] ?? 0) + (Number(fields[11]) + Number(fields[12])) / ticksPerMs;
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return used;
}

// What each process used between two readings.
export function cpuSince(before, after) {
  return Object.fromEntries(Object.entries(after).map(([name, ms]) => [name, ms - (before[name] ?? 0)]));
}
