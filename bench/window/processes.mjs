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

// The page's process as WebKit's own memory check sees it: at each poll (every 5 minutes, as the
// window sets it; WebKit's default is 30 s) it reads the whole of
// /proc/self/smaps on the page's main thread, and that read takes longer the more the process
// holds and the more mappings its heap is cut into. Its resident memory, its mappings and the
// time one read of that file takes here.
export function pageFootprint(tmp) {
  const mark = `TMPDIR=${tmp}\0`;
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").includes(mark)) continue;
      if (readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== "WebKitWebProces") continue;
      const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? NaN) / 1024;
      const mappings = readFileSync(`/proc/${pid}/maps`, "latin1").split("\n").length - 1;
      const started = performance.now();
      readFileSync(`/proc/${pid}/smaps`, "latin1");
      return { rss, mappings, smapsMs: performance.now() - started };
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return { rss: NaN, mappings: NaN, smapsMs: NaN };
}
