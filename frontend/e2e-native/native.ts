// The native side for the page under test: a porvale-harness child on the simulated
// device, wired to the page the way the GTK window wires it. The page's postMessage goes
// to the harness as a command line; every line the harness writes is handed to the page
// on one chain, in the order written, each as its own task (replies resolve the page's
// promise, events run window.__porvale_emit), as the window's main thread does.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { Page } from "@playwright/test";

export type Line = Record<string, unknown>;
export interface DeviceObject {
  handle: number;
  parent: number;
  storage_id: number;
  name: string;
  size: number;
  folder: boolean;
}
export interface Dialog {
  kind: string;
  options: Record<string, unknown>;
}

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

export function harnessPath(): string {
  const path = process.env.PORVALE_HARNESS ?? resolve(process.env.PORVALE_BUILD_DIR ?? resolve(root, "build"), "app/porvale-harness");
  if (!existsSync(path)) throw new Error(`no porvale-harness at ${path}: build the native side first`);
  return path;
}

interface Waiter<T> {
  accept: (value: T) => boolean;
  resolve: (value: T) => void;
}

// Runs in the page before its script: the window's script message handler and the hook
// through which the chain answers it.
function installWindowBridge() {
  const pending = new Map<number, { resolve: (value: unknown) => void; reject: (reason: unknown) => void }>();
  let next = 1;
  const host = window as unknown as {
    webkit: unknown;
    __porvaleNativeSend: (id: number, message: unknown) => Promise<void>;
    __porvaleNativeAnswer: (id: number, ok: boolean, value: unknown) => void;
  };
  host.webkit = {
    messageHandlers: {
      porvale: {
        postMessage(message: unknown) {
          const id = next++;
          return new Promise((resolve, reject) => {
            pending.set(id, { resolve, reject });
            void host.__porvaleNativeSend(id, message);
          });
        },
      },
    },
  };
  host.__porvaleNativeAnswer = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    // As the window answers: the value or the failure text in an envelope.
    call.resolve(ok ? { value } : { error: String(value) });
  };
}

export class NativeSide {
  /** Every line the harness wrote, in order. */
  readonly lines: Line[] = [];
  /** Native dialogs that opened and were not yet taken by the test. */
  readonly openDialogs: Dialog[] = [];
  readonly deliveryErrors: string[] = [];
  stderr = "";

  private chain: Promise<void> = Promise.resolve();
  private page: Page | null = null;
  private nextId = 1;
  private calls = new Map<number, { pageId: number; cmd: string }>();
  private commandOf = new Map<number, string>();
  private holds: Array<{ cmd: string; left: number; reached: () => void; gate: Promise<void> }> = [];
  private control: Array<{ resolve: (line: Line) => void }> = [];
  private dialogWaiters: Array<(dialog: Dialog) => void> = [];
  private lineWaiters: Array<Waiter<Line>> = [];
  private readonly exited: Promise<void>;

  private constructor(private readonly child: ChildProcessWithoutNullStreams) {
    child.stdin.on("error", () => {});
    child.stderr.on("data", (chunk: Buffer) => (this.stderr += chunk.toString()));
    createInterface({ input: child.stdout }).on("line", (text) => this.take(text));
    this.exited = new Promise((done) => child.on("exit", () => done()));
  }

  static async start(fixture: string, tmpdir: string): Promise<NativeSide> {
    const env: NodeJS.ProcessEnv = { ...process.env, TMPDIR: tmpdir };
    delete env.PORVALE_LOG;
    // The specs read the device's request record (requests()); the harness keeps it only when asked.
    const native = new NativeSide(spawn(harnessPath(), ["--sim", fixture, "--record-requests"], { env }));
    await native.waitForLine((line) => "ready" in line, 30_000, "the harness to start");
    return native;
  }

  /** Wires the page's bridge to this harness; call before the page loads. */
  async attach(page: Page): Promise<void> {
    this.page = page;
    await page.exposeBinding("__porvaleNativeSend", (_source, pageId: number, message: unknown) =>
      this.fromPage(pageId, message),
    );
    await page.addInitScript(installWindowBridge);
  }

  // What the GTK shell does with a script message: a command, a dialog, or an error.
  private fromPage(pageId: number, message: unknown): void {
    const m = (message && typeof message === "object" ? message : {}) as Record<string, unknown>;
    const fail = (text: string) => this.deliver(() => this.answer(pageId, false, text));
    let cmd: string;
    let args: unknown;
    if (m.kind === "invoke") {
      if (typeof m.cmd !== "string") return fail("the call names no command");
      cmd = m.cmd;
      args = m.args;
    } else if (m.kind === "dialog") {
      if (!["open", "save", "message", "ask"].includes(String(m.type))) return fail("unknown dialog type");
      cmd = `plugin:dialog|${String(m.type)}`;
      args = m.options;
    } else {
      return fail("unknown message kind");
    }
    // Lines riding with the message are logged first, by a command whose answer goes to nobody.
    if (m.lines !== undefined) this.write({ id: this.nextId++, cmd: "log_from_frontend", args: { lines: m.lines } });
    const id = this.nextId++;
    this.calls.set(id, { pageId, cmd });
    this.commandOf.set(id, cmd);
    this.write({ id, cmd, args: args ?? {} });
  }

  private take(text: string): void {
    let line: Line;
    try {
      line = JSON.parse(text) as Line;
    } catch {
      this.deliveryErrors.push(`not JSON: ${text}`);
      return;
    }
    this.lines.push(line);
    if ("id" in line && typeof line.id === "number" && this.calls.has(line.id)) {
      const { pageId, cmd } = this.calls.get(line.id)!;
      this.calls.delete(line.id);
      const ok = "ok" in line;
      const hold = this.holds.find((h) => h.cmd === cmd && --h.left === 0);
      if (hold) {
        this.holds = this.holds.filter((h) => h !== hold);
        this.deliver(() => {
          hold.reached();
          return hold.gate;
        });
      }
      this.deliver(() => this.answer(pageId, ok, ok ? line.ok : line.err));
    } else if ("event" in line) {
      const name = String(line.event);
      const payload = line.payload ?? null;
      this.deliver(() => this.emit(name, payload));
    } else if ("dialog" in line) {
      const dialog = { kind: String(line.dialog), options: (line.options ?? {}) as Record<string, unknown> };
      const waiter = this.dialogWaiters.shift();
      if (waiter) waiter(dialog);
      else this.openDialogs.push(dialog);
    } else if ("ack" in line || "error" in line) {
      this.control.shift()?.resolve(line);
    }
    this.lineWaiters = this.lineWaiters.filter((waiter) => {
      if (!waiter.accept(line)) return true;
      waiter.resolve(line);
      return false;
    });
  }

  private deliver(step: () => Promise<void>): void {
    this.chain = this.chain.then(step).catch((error: unknown) => {
      // A page that is navigating or gone loses what was sent to it, as in the window.
      const text = String(error);
      if (!/Execution context was destroyed|Target page, context or browser has been closed/.test(text)) {
        this.deliveryErrors.push(text);
      }
    });
  }

  private async answer(pageId: number, ok: boolean, value: unknown): Promise<void> {
    if (!this.page) return;
    await this.page.evaluate(
      ([id, success, result]) =>
        (window as unknown as { __porvaleNativeAnswer: (i: number, o: boolean, v: unknown) => void }).__porvaleNativeAnswer(
          id as number,
          success as boolean,
          result,
        ),
      [pageId, ok, value ?? null] as const,
    );
  }

  private async emit(name: string, payload: unknown): Promise<void> {
    if (!this.page) return;
    await this.page.evaluate(
      ([event, value]) => {
        const host = window as unknown as { __porvale_emit?: (e: string, p: unknown) => void };
        if (host.__porvale_emit) host.__porvale_emit(event as string, value);
      },
      [name, payload] as const,
    );
  }

  /**
   * Holds the chain before the nth reply to `cmd` from now: that reply and every line
   * after it wait until `release` (a window whose main thread is busy delivers as late).
   */
  holdReply(cmd: string, nth = 1): { reached: Promise<void>; release: () => void } {
    let release = () => {};
    let reached = () => {};
    const gate = new Promise<void>((done) => (release = done));
    const arrived = new Promise<void>((done) => (reached = done));
    this.holds.push({ cmd, left: nth, reached, gate });
    return { reached: arrived, release };
  }

  /** Resolves once everything the harness wrote so far has been handed to the page. */
  async settled(): Promise<void> {
    await this.chain;
  }

  private write(line: Line): void {
    this.child.stdin.write(`${JSON.stringify(line)}\n`);
  }

  // A control line (sim, menu, drop, answer) and its acknowledgement, in order.
  private async controlLine(line: Line): Promise<Line> {
    const answered = new Promise<Line>((resolve) => this.control.push({ resolve }));
    this.write(line);
    const answer = await answered;
    if ("error" in answer) throw new Error(`${JSON.stringify(line)}: ${String(answer.error)}`);
    return answer;
  }

  waitForLine(accept: (line: Line) => boolean, timeout = 30_000, what = "a harness line"): Promise<Line> {
    const seen = this.lines.find(accept);
    if (seen) return Promise.resolve(seen);
    return this.waitForNextLine(accept, timeout, what);
  }

  /** The first matching line written from now on. */
  waitForNextLine(accept: (line: Line) => boolean, timeout = 30_000, what = "a harness line"): Promise<Line> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}; stderr: ${this.stderr}`)), timeout);
      this.lineWaiters.push({
        accept,
        resolve: (line) => {
          clearTimeout(timer);
          resolve(line);
        },
      });
    });
  }

  /** The harness's answer to the next (or an earlier) call of `cmd`, before it reaches the page. */
  waitForReply(cmd: string, timeout = 30_000): Promise<Line> {
    return this.waitForLine((line) => typeof line.id === "number" && this.commandOf.get(line.id) === cmd, timeout, `the reply to ${cmd}`);
  }

  /**
   * Runs a command straight on the harness, as the page would, without the page: its
   * result, or its error text. For checking the native side's own texts.
   */
  async call(cmd: string, args: Line = {}): Promise<{ ok: unknown } | { err: string }> {
    const id = this.nextId++;
    this.commandOf.set(id, cmd);
    const answered = this.waitForNextLine((line) => line.id === id, 60_000, `the reply to ${cmd}`);
    this.write({ id, cmd, args });
    const line = await answered;
    return "ok" in line ? { ok: line.ok } : { err: String(line.err) };
  }

  /** How many times `cmd` answered with success so far. */
  successes(cmd: string): number {
    return this.lines.filter((line) => typeof line.id === "number" && this.commandOf.get(line.id) === cmd && "ok" in line).length;
  }

  events(name: string): unknown[] {
    return this.lines.filter((line) => line.event === name).map((line) => line.payload);
  }

  /** The next native dialog (or one already open); fails after `timeout`. */
  dialog(timeout = 30_000): Promise<Dialog> {
    const open = this.openDialogs.shift();
    if (open) return Promise.resolve(open);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.dialogWaiters = this.dialogWaiters.filter((waiter) => waiter !== take);
        reject(new Error("timed out waiting for a native dialog"));
      }, timeout);
      const take = (dialog: Dialog) => {
        clearTimeout(timer);
        resolve(dialog);
      };
      this.dialogWaiters.push(take);
    });
  }

  /** Waits for the next dialog, checks its kind and answers it. */
  async answerDialog(kind: string, value: unknown): Promise<Dialog> {
    const dialog = await this.dialog();
    if (dialog.kind !== kind) throw new Error(`expected a "${kind}" dialog, got ${JSON.stringify(dialog)}`);
    await this.answerOpenDialog(value);
    return dialog;
  }

  /** Answers the oldest dialog still open, one `dialog()` handed over and left open meanwhile. */
  async answerOpenDialog(value: unknown): Promise<void> {
    await this.controlLine({ answer: value });
  }

  async menu(item: string, checked?: boolean): Promise<void> {
    await this.controlLine(checked === undefined ? { menu: item } : { menu: item, checked });
  }

  async drop(paths: string[]): Promise<void> {
    await this.controlLine({ drop: { kind: "enter", paths } });
    await this.controlLine({ drop: { kind: "over", paths: [] } });
    await this.controlLine({ drop: { kind: "drop", paths } });
  }

  async sim(op: string, extra: Line = {}): Promise<Line> {
    return this.controlLine({ sim: op, ...extra });
  }

  async find(path: string): Promise<DeviceObject | null> {
    return (await this.sim("find", { path })).object as DeviceObject | null;
  }

  async children(path: string): Promise<DeviceObject[]> {
    return (await this.sim("children", { path })).objects as DeviceObject[];
  }

  async names(path: string): Promise<string[]> {
    return (await this.children(path)).map((object) => object.name).sort();
  }

  async content(path: string): Promise<Buffer> {
    return Buffer.from(String((await this.sim("content", { path })).base64), "base64");
  }

  async requests(): Promise<string[]> {
    return (await this.sim("requests")).requests as string[];
  }

  /** Closes the window; the process is killed when it has not ended within a few seconds. */
  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.stdin.end(`${JSON.stringify({ quit: true })}\n`);
      const late = setTimeout(() => this.child.kill("SIGKILL"), 5_000);
      await this.exited;
      clearTimeout(late);
    }
  }
}
