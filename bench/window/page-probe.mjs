// What the benchmark watches inside the page: every frame (requestAnimationFrame) while
// it records, and the arrival of each event the window hands the page. The longest gap
// between two frames is the longest stall of the page's main thread.

// Installs the probe once per page load.
export async function installProbe(driver) {
  await driver.run(`
    if (window.__bench) return;
    const bench = (window.__bench = { recording: false, frames: [], events: [], onFrame: null, keys: [] });
    const emit = window.__porvale_emit;
    window.__porvale_emit = function (name, payload) {
      if (bench.recording) bench.events.push({ name, at: performance.now(), size: Array.isArray(payload?.entries) ? payload.entries.length : 0 });
      return emit.apply(this, arguments);
    };
    const tick = () => {
      if (bench.recording) {
        const now = performance.now();
        bench.frames.push(now);
        if (bench.onFrame) bench.onFrame(now);
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    // A key's time: from its input event to the next frame, which shows what it changed.
    document.addEventListener("input", () => {
      if (!bench.recording) return;
      const at = performance.now();
      requestAnimationFrame(() => bench.keys.push(performance.now() - at));
    }, true);
  `);
}

// Starts recording afresh; `onFrame` (the text of a function of the frame's time) runs
// at each frame with `bench` in scope.
export async function startRecording(driver, onFrame = null) {
  await driver.run(`
    const bench = window.__bench;
    bench.frames = [];
    bench.events = [];
    bench.keys = [];
    bench.onFrame = ${onFrame ?? "null"};
    bench.started = performance.now();
    bench.recording = true;
  `);
}

// Stops recording; what was recorded.
export async function stopRecording(driver) {
  return driver.run(`
    const bench = window.__bench;
    bench.recording = false;
    bench.onFrame = null;
    return { started: bench.started, frames: bench.frames, events: bench.events, keys: bench.keys, marks: bench.marks ?? {} };
  `);
}

// The longest gap between frames from `from` to `to` (page milliseconds), the start
// counted as a frame.
export function longestStall(frames, from, to = Infinity) {
  let longest = 0;
  let last = from;
  for (const at of frames) {
    if (at < from) continue;
    if (at > to) break;
    longest = Math.max(longest, at - last);
    last = at;
  }
  return longest;
}

// Frames a second from `from` to `to`.
export function frameRate(frames, from, to) {
  const inside = frames.filter((at) => at >= from && at <= to);
  return inside.length / ((to - from) / 1000);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
