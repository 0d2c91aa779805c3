// A sidebar button that opens a Transfers tab, with its count in a pill.
//
// Props: `icon`, `label` ("Completed", "Verified"), `count`, `tone` ("accent"
// | "quiet", default "quiet"), `onOpen` (no argument).
import type { ReactNode } from "react";
import { mergeClassNames } from "../lib/classNames";

export interface TransferCountButtonProps {
  icon: ReactNode;
  label: string;
  count: number;
  tone?: "accent" | "quiet";
  onOpen: () => void;
}

export function TransferCountButton({ icon, label, count, tone = "quiet", onOpen }: TransferCountButtonProps) {
  return (
    <button
      type="button"
      title={`Show ${label.toLowerCase()} transfers in a new tab`}
      className="text-muted-foreground hover:text-foreground hover:bg-card/60 flex w-full items-center gap-2 px-4 py-1 text-[13px] [&_svg]:size-3.5 [&_svg]:shrink-0"
      onClick={onOpen}
    >
      {icon}
      <span className="min-w-0 flex-1 truncate text-left">{label}</span>
      <span
        data-tone={tone}
        className={mergeClassNames(
          "tabular rounded-full px-1.5 text-[10px] font-semibold",
          tone === "accent" ? "bg-accent text-accent-foreground" : "bg-border/60",
        )}
      >
        {count}
      </span>
    </button>
  );
}
