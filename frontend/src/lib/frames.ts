// When batched work runs: the page's intakes (a walk's chunks, the log's lines,
// the transfer records, the thumbnails) hand on what came in once a frame, not
// once an event.

/** Runs `flush` once, soon (the next frame). */
export type FrameScheduler = (flush: () => void) => void;

/**
 * Right after the task that queued it, before the next frame is drawn: a walk's first rows
 * (a whole delivery of chunks) are in the page when the window draws next, instead of a
 * frame after it.
 */
export const nextTask: FrameScheduler = (flush) => {
  setTimeout(flush, 0);
};

/** The next frame; a hidden window may hold frames back, so a timer runs the flush too, whichever comes first. */
export const nextFrame: FrameScheduler = (flush) => {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    flush();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
  setTimeout(once, 250);
};
