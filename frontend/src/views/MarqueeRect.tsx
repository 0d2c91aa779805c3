import type { MarqueeBox } from "../lib/selection";

/** The rubber band of a marquee selection, in the scroll container's content coordinates. */
export function MarqueeRect({ box }: { box: MarqueeBox }) {
  return (
    <div
      data-testid="marquee"
      aria-hidden="true"
      className="border-primary bg-primary/15 pointer-events-none absolute z-30 rounded-[2px] border"
      style={{ top: box.top, left: box.left, width: box.width, height: box.height }}
    />
  );
}
