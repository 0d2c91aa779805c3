// The words of a control that carry a name (a folder's, a storage's): cut with an ellipsis
// where the control reaches its width cap, so a long name never widens the page. The control
// carries the whole words as its tooltip.
export function CutLabel({ text }: { text: string }) {
  return (
    <span data-slot="cut-label" className="min-w-0 truncate">
      {text}
    </span>
  );
}

/** The width cap of a screen's button that names something: within the screen and a readable width. */
export const screenActionCap = "max-w-[min(100%,24rem)] min-w-0";
