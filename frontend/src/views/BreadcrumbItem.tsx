// One step of the location bar's breadcrumb.
//
// Props: `label`, `active` (the current folder: plain text), `disabled`,
// `onClick`, `middle` (a step between the storage and the current folder: it
// gives up its width first).
//
// A step cut for want of room shows its whole name on hover.
import { mergeClassNames } from "../lib/classNames";

export interface BreadcrumbItemProps {
  label: string;
  active: boolean;
  disabled: boolean;
  onClick: () => void;
  middle?: boolean;
}

// The middle steps shrink a hundred times faster than the ends, down to a few letters, so the
// storage and the current folder keep their names longest. A name no longer than those few
// letters keeps its width (a least width above its own would pad it).
function shrinking(label: string, middle: boolean): string {
  if (label.length <= (middle ? 5 : 7)) return "shrink-0";
  return middle ? "min-w-8 shrink-[100]" : "min-w-12 shrink";
}

export function BreadcrumbItem({ label, active, disabled, onClick, middle = false }: BreadcrumbItemProps) {
  if (active) {
    return (
      <span aria-current="location" title={label} className={mergeClassNames("text-foreground truncate font-semibold", shrinking(label, middle))}>
        {label}
      </span>
    );
  }
  return (
    <button
      type="button"
      disabled={disabled}
      title={label}
      className={mergeClassNames(
        "text-muted-foreground hover:text-foreground truncate text-left disabled:opacity-45",
        // A disabled step still shows its tooltip.
        disabled && "cursor-default",
        shrinking(label, middle),
      )}
      onClick={onClick}
    >
      {label}
    </button>
  );
}
