// The native side alone: porvale-harness on the same device description, over its JSON
// lines, for the figures the window's are set beside.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export class Harness {
  static async start(binary, fixture, env = process.env) {
    const harness = new Harness(spawn(binary, ["--sim", fixture], { env, stdio: ["pipe", "pipe", "inherit"] }));
    await harness.ready;
    return harness;
  }

  constructor(child) {
    this.child = child;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.ready = new Promise((resolve) => {
      this.readyResolve = resolve;
    });
    createInterface({ input: child.stdout }).on("line", (text) => this.take(JSON.parse(text)));
  }

  take(line) {
    if (line.ready) this.readyResolve();
    if (line.event) for (const listener of this.listeners) listener(line.event, line.payload);
    if (line.id !== undefined && this.pending.has(line.id)) {
      const { resolve, reject } = this.pending.get(line.id);
      this.pending.delete(line.id);
      if ("err" in line) reject(new Error(`${line.err}`));
      else resolve(line.ok);
    }
  }

  call(cmd, args = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  // Runs `listener(name, payload)` for every event until the returned function is called.
  listen(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  async quit() {
    this.child.stdin.end(`${JSON.stringify({ quit: true })}\n`);
    await new Promise((resolve) => this.child.once("exit", resolve));
  }
}

// The handle of the folder at `names` below the storage's top level.
export async function folderHandle(harness, storageId, names) {
  let parent = null;
  for (const name of names) {
    const listing = await harness.call("walk", { storageId, parentHandle: parent });
    const entry = listing.entries.find((candidate) => candidate.is_folder && candidate.name === name);
    if (!entry) throw new Error(`no folder ${names.join("/")} on the device`);
    parent = entry.handle;
  }
  return parent;
}

// One streamed walk of the folder as the page asks for it: milliseconds from the call to
// its reply, and the chunks and entries that came.
export async function timedWalk(harness, storageId, parentHandle) {
  let chunks = 0;
  let entries = 0;
  const stop = harness.listen((name, payload) => {
    if (name !== "walk:chunk" || payload.tab_id !== "bench") return;
    chunks += 1;
    entries += payload.entries.length;
  });
  const started = performance.now();
  const summary = await harness.call("walk_streaming", { tabId: "bench", storageId, parentHandle });
  const ms = performance.now() - started;
  stop();
  return { ms, chunks, entries, total: summary.total };
}
