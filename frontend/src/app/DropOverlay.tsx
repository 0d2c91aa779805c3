/** Covers the window while local files are dragged over it, saying where a drop would go. */
export function DropOverlay({ folder, readable = true }: { folder: string | null; readable?: boolean }) {
  const text =
    folder === null
      ? "Connect a Device and open a folder first"
      : readable
        ? `Drop to upload to ${folder}`
        : `${folder} could not be read, so nothing can be dropped into it: try again first`;
  return (
    <div
      data-slot="drop-overlay"
      className="border-primary bg-background/80 pointer-events-none absolute inset-2 z-40 flex items-center justify-center rounded-lg border-2 border-dashed backdrop-blur-sm"
    >
      {/* Nothing takes the pointer here, so a long name wraps instead of hiding behind a tooltip. */}
      <p className="max-w-full px-6 text-center text-sm font-medium [overflow-wrap:anywhere]">{text}</p>
    </div>
  );
}
