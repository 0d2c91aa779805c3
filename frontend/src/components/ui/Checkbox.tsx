import * as CheckboxPrimitive from "@radix-ui/react-checkbox";
import { Check, Minus } from "lucide-react";
import type { ComponentPropsWithoutRef } from "react";
import { mergeClassNames } from "../../lib/classNames";

export type CheckState = boolean | "indeterminate";

export interface CheckboxProps
  extends Omit<ComponentPropsWithoutRef<typeof CheckboxPrimitive.Root>, "checked" | "onCheckedChange" | "defaultChecked"> {
  checked: CheckState;
  onCheckedChange?: (next: CheckState) => void;
}

/** A three-state box; the caller owns the state and gets the next one on each activation. */
export function Checkbox({ checked, onCheckedChange, className, ...rest }: CheckboxProps) {
  return (
    <CheckboxPrimitive.Root
      data-slot="checkbox"
      checked={checked}
      // The primitive's next state is the opposite of "checked === true"; from
      // "indeterminate" that is true, as wanted.
      onCheckedChange={(next) => onCheckedChange?.(next === "indeterminate" ? true : next)}
      className={mergeClassNames(
        "peer border-input inline-flex size-3.5 shrink-0 items-center justify-center rounded-[3px] border transition-colors disabled:cursor-not-allowed disabled:opacity-45 data-[state=checked]:border-primary data-[state=checked]:bg-primary data-[state=checked]:text-primary-foreground data-[state=indeterminate]:border-primary data-[state=indeterminate]:bg-primary data-[state=indeterminate]:text-primary-foreground",
        className,
      )}
      {...rest}
    >
      <CheckboxPrimitive.Indicator
        data-slot="checkbox-indicator"
        className="group pointer-events-none flex items-center justify-center text-current"
      >
        <Check className="tick size-3 group-data-[state=indeterminate]:hidden" strokeWidth={3} aria-hidden="true" />
        <Minus className="dash size-3 group-data-[state=checked]:hidden" strokeWidth={3} aria-hidden="true" />
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  );
}
