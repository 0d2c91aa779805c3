// The button that hides or shows the sidebar.
//
// Props: `collapsed` (bool), `onToggle` (no argument).
import { ChevronsLeft, ChevronsRight } from "lucide-react";
import { shortcutLabel } from "../lib/platform";

export interface SidebarToggleProps {
  collapsed: boolean;
  onToggle: () => void;
}

export function SidebarToggle({ collapsed, onToggle }: SidebarToggleProps) {
  const label = collapsed ? "Show sidebar" : "Hide sidebar";
  return (
    <button
      type="button"
      aria-label={label}
      title={`${label} (${shortcutLabel("S", { alt: true })})`}
      className="text-muted-foreground hover:text-foreground hover:bg-card/60 inline-flex size-5 items-center justify-center rounded-sm"
      onClick={onToggle}
    >
      {collapsed ? (
        <ChevronsRight aria-hidden="true" data-icon="right" className="size-3.5" />
      ) : (
        <ChevronsLeft aria-hidden="true" data-icon="left" className="size-3.5" />
      )}
    </button>
  );
}
