import type { ReactNode } from "react";
import { mergeClassNames } from "../../lib/classNames";

export type BadgeTone = "good" | "warn" | "danger" | "accent" | "quiet";

const toneClasses: Record<BadgeTone, string> = {
  good: "bg-good-subtle text-good",
  warn: "bg-warn-subtle text-warn",
  danger: "bg-danger-subtle text-destructive",
  accent: "bg-accent text-accent-foreground",
  quiet: "bg-secondary text-muted-foreground",
};

export interface BadgeProps {
  tone?: BadgeTone;
  dot?: boolean;
  children?: ReactNode;
  className?: string;
}

export function Badge({ tone = "quiet", dot = false, children, className }: BadgeProps) {
  return (
    <span
      className={mergeClassNames(
        "inline-flex h-5 items-center gap-1.5 rounded-full px-2 text-[11px] font-semibold whitespace-nowrap",
        toneClasses[tone],
        className,
      )}
    >
      {dot && <span className="size-1.5 shrink-0 rounded-full bg-current" />}
      {children}
    </span>
  );
}
