// What the benchmark watches inside the page: every frame (requestAnimationFrame) while
// it records, and the arrival of each event the window hands the page. The longest gap
// between two frames is the longest stall of the page's main thread.
//
// PORVALE_BENCH_STALLS=1 prints, for each stretch measured, its frames, the time the page's
// main thread was busy and the events by name, and every gap between frames above 80 ms, with the
// longest gap of a timer that ticks every 2 ms meanwhile: a gap the timer did not see
// (the page's main thread ran tasks all along) is a frame held back elsewhere, in the
// web process's compositor or in the window's own process; one it saw is the page's
// main thread busy. Each carries its wall-clock time, to set beside a profile
// (perf -k CLOCK_REALTIME) or the engine's log (JSC_logGC=1).
export const stallDetail = Boolean(process.env.PORVALE_BENCH_STALLS);
const stallLimitMs = 80;

// Installs the probe once per page load.
export async function installProbe(driver) {
  await driver.run(`
    if (window.__bench) return;
    const bench = (window.__bench = { recording: false, frames: [], events: [], onFrame: null, keys: [], beats: [] });
    if (${stallDetail}) {
      const beat = () => {
        if (bench.recording) bench.beats.push(performance.now());
        setTimeout(beat, 2);
      };
      setTimeout(beat, 2);
    }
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
    bench.beats = [];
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
    return { started: bench.started, frames: bench.frames, events: bench.events, keys: bench.keys, beats: bench.beats, origin: performance.timeOrigin, marks: bench.marks ?? {} };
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

// With PORVALE_BENCH_STALLS: prints each gap between frames above the limit from `from` to
// `to` (see the top of this file).
export function printStalls(label, seen, from, to) {
  if (!stallDetail) return;
  // First the whole stretch: its frames, the time the 2 ms timer could not run (the page's main
  // thread busy) and the events that came, by name.
  let busy = 0;
  let beatBefore = from;
  for (const beat of seen.beats) {
    if (beat < from) continue;
    if (beat > to) break;
    busy += Math.max(0, beat - beatBefore - 4);
    beatBefore = beat;
  }
  const kinds = {};
  for (const event of seen.events) if (event.at >= from && event.at <= to) kinds[event.name] = (kinds[event.name] ?? 0) + 1;
  const frameCount = seen.frames.filter((at) => at >= from && at <= to).length;
  console.log(
    `  ${label}: ${frameCount} frames in ${Math.round(to - from)} ms, the page's main thread busy about ${Math.round(busy)} ms, events ${JSON.stringify(kinds)}`,
  );
  let last = from;
  for (const at of seen.frames) {
    if (at < from) continue;
    if (at > to) break;
    if (at - last > stallLimitMs) {
      let beatGap = 0;
      let previous = null;
      for (const beat of seen.beats) {
        if (beat < last) continue;
        if (beat > at) break;
        beatGap = Math.max(beatGap, beat - (previous ?? last));
        previous = beat;
      }
      beatGap = Math.max(beatGap, at - (previous ?? last));
      const events = {};
      for (const event of seen.events) if (event.at >= last && event.at <= at) events[event.name] = (events[event.name] ?? 0) + 1;
      const thread = beatGap > stallLimitMs ? "busy" : "free";
      const when = new Date(seen.origin + last).toISOString();
      console.log(
        `  ${label}: stall of ${Math.round(at - last)} ms at +${Math.round(last - from)} ms (${when}), page's main thread ${thread} ` +
          `(longest timer gap ${Math.round(beatGap)} ms), events ${JSON.stringify(events)}`,
      );
    }
    last = at;
  }
}
