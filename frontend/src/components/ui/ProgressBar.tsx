import * as ProgressPrimitive from "@radix-ui/react-progress";
import type { ComponentPropsWithoutRef } from "react";
import { mergeClassNames } from "../../lib/classNames";

export type ProgressTone = "active" | "verifying" | "verified" | "failed";

const toneClasses: Record<ProgressTone, string> = {
  active: "bg-primary",
  verifying: "bg-warn",
  verified: "bg-good",
  failed: "bg-destructive",
};

export interface ProgressBarProps extends Omit<ComponentPropsWithoutRef<typeof ProgressPrimitive.Root>, "value" | "max"> {
  value: number | null;
  tone?: ProgressTone;
}

export function ProgressBar({ value, tone = "active", className, ...rest }: ProgressBarProps) {
  const valid = typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= 100;
  const width = typeof value === "number" && Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
  return (
    <ProgressPrimitive.Root
      data-slot="progress"
      value={valid ? value : null}
      max={100}
      getValueLabel={(shown) => `${Math.round(shown)}%`}
      className={mergeClassNames("bg-border relative h-1 w-full overflow-hidden rounded-full", className)}
      {...rest}
    >
      <ProgressPrimitive.Indicator
        data-slot="progress-indicator"
        className={mergeClassNames("h-full rounded-full transition-[width] duration-150 ease-out", toneClasses[tone])}
        style={{ width: `${width}%` }}
      />
    </ProgressPrimitive.Root>
  );
}
