// A small W3C WebDriver client over HTTP (Node's fetch): the few calls the window's suite
// needs, against WebKitWebDriver.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { join } from "node:path";
import { it } from "node:test";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ""} ${value?.message ?? JSON.stringify(value)}`);
    this.code = value?.error;
  }
}

// Calls `probe` until it gives a value other than undefined/false/null, or throws after
// `timeoutMs` with `what` and the last error. Generous limits: the machine may be loaded.
export async function waitFor(what, probe, timeoutMs = 60_000) {
  const until = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false && value !== null) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export class Driver {
  // porvale-sim under automation, with its home, temporary, state, configuration and
  // cache folders below `dirs` and the test control file `controlFile`; `extraArgs` follow
  // --automation (a benchmark's --device, say).
  static startSim(binary, dirs, controlFile, extraArgs = []) {
    return Driver.start({
      binary,
      args: ["--automation", ...extraArgs],
      env: {
        ...process.env,
        HOME: dirs.home,
        TMPDIR: dirs.tmp,
        XDG_STATE_HOME: dirs.state,
        XDG_CONFIG_HOME: join(dirs.home, ".config"),
        XDG_CACHE_HOME: join(dirs.home, ".cache"),
        PORVALE_SIM_CONTROL: controlFile,
      },
    });
  }

  static async start({ binary, args = [], env }) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "inherit", "inherit"] });
    const driver = new Driver(`http://127.0.0.1:${port}`, child);
    await waitFor("WebKitWebDriver to listen", async () => (await driver.call("GET", "/status")).ready);
    const session = await driver.call("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    driver.session = session.sessionId;
    return driver;
  }

  constructor(base, child) {
    this.base = base;
    this.child = child;
    this.session = null;
  }

  async call(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? undefined : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json().catch(() => ({}));
    if (!response.ok) throw new WebDriverError(method, path, response.status, json.value);
    return json.value;
  }

  s(path, method = "GET", body) {
    return this.call(method, `/session/${this.session}${path}`, body);
  }

  // The first element matching the XPath, or null.
  async find(xpath) {
    const found = await this.s("/elements", "POST", { using: "xpath", value: xpath });
    return found.length > 0 ? found[0][ELEMENT] : null;
  }

  async findAll(xpath) {
    return (await this.s("/elements", "POST", { using: "xpath", value: xpath })).map((e) => e[ELEMENT]);
  }

  // The first displayed, enabled element matching the XPath now, or null.
  async visible(xpath) {
    for (const id of await this.findAll(xpath)) {
      if ((await this.s(`/element/${id}/displayed`)) && (await this.s(`/element/${id}/enabled`))) return id;
    }
    return null;
  }

  // Waits for a displayed, enabled element matching the XPath.
  async ready(xpath, timeoutMs) {
    return waitFor(`an enabled ${xpath}`, () => this.visible(xpath), timeoutMs);
  }

  async click(xpath) {
    await this.clickElement(await this.ready(xpath));
  }

  async clickElement(id) {
    await this.s(`/element/${id}/click`, "POST", {});
  }

  async type(xpath, text) {
    const id = await this.ready(xpath);
    await this.s(`/element/${id}/clear`, "POST", {});
    await this.s(`/element/${id}/value`, "POST", { text });
  }

  async doubleClick(xpath) {
    const id = await this.ready(xpath);
    await this.s("/actions", "POST", {
      actions: [{
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: { [ELEMENT]: id }, x: 0, y: 0 },
          { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
          { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
        ],
      }],
    });
    await this.s("/actions", "DELETE");
  }

  // Presses each chord in turn: its keys down in order, then up in reverse. A key is a
  // character or one of the `keys` below.
  async press(...chords) {
    const actions = chords.flatMap((chord) => {
      const list = Array.isArray(chord) ? chord : [chord];
      return [...list.map((value) => ({ type: "keyDown", value })), ...[...list].reverse().map((value) => ({ type: "keyUp", value }))];
    });
    await this.s("/actions", "POST", { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.s("/actions", "DELETE");
  }

  // The script's result in the page; `args` are its arguments.
  async run(script, ...args) {
    return this.s("/execute/sync", "POST", { script, args });
  }

  // The page's visible text.
  async text() {
    return this.s("/execute/sync", "POST", { script: "return document.body.innerText;", args: [] });
  }

  async screenshot() {
    return Buffer.from(await this.s("/screenshot"), "base64");
  }

  // Ends the session, which closes the window; the driver may find it closed first.
  async quit() {
    try {
      if (this.session) await this.s("", "DELETE");
    } catch (error) {
      if (error.code !== "no such window") throw error;
    } finally {
      this.child.kill("SIGTERM");
    }
  }
}

// WebDriver's codes of the keys the suites press.
export const keys = { tab: "\uE004", enter: "\uE007", escape: "\uE00C", end: "\uE010", home: "\uE011", left: "\uE012", up: "\uE013", down: "\uE015", control: "\uE009", shift: "\uE008" };

// An XPath literal for any text (quotes included).
export function literal(text) {
  if (!text.includes('"')) return `"${text}"`;
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(`, '"', `)})`;
}

// A button by its accessible name: its aria-label, else its text.
export const button = (name) =>
  `//button[@aria-label=${literal(name)} or (not(@aria-label) and normalize-space(.)=${literal(name)})]`;

// Clicks the enabled button whose text is `name` (a folder's name in the List view).
export const clickNamed = (d, name) =>
  waitFor(`the folder ${name}`, () =>
    d.run(`const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
           if (!b) return false; b.click(); return true;`, name),
  );

// Cases of their own: one that fails keeps what `onFailure` makes of it (a screenshot) and
// leaves the next cases to run.
export function keepingCases(onFailure) {
  return (name, body) =>
    it(name, async () => {
      try {
        await body();
      } catch (error) {
        await onFailure(name, error);
        throw error;
      }
    });
}

// Steps that build on each other: after the first failure the rest are skipped.
// `onFailure(name, error)` runs first, to keep a screenshot or add to the error.
export function buildingSteps(onFailure) {
  let broken = false;
  return (name, body) =>
    it(name, async (t) => {
      if (broken) return t.skip("an earlier step failed");
      try {
        await body();
      } catch (error) {
        broken = true;
        await onFailure(name, error);
        throw error;
      }
    });
}
