import { Check, Minus } from "lucide-react";
import type { ButtonHTMLAttributes } from "react";
import { mergeClassNames } from "../../lib/classNames";

export type CheckState = boolean | "indeterminate";

export interface CheckboxProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "checked" | "defaultChecked" | "onChange" | "type" | "role"> {
  checked: CheckState;
  onCheckedChange?: (next: CheckState) => void;
}

const look =
  "peer border-input inline-flex size-3.5 shrink-0 items-center justify-center rounded-[3px] border transition-colors disabled:cursor-not-allowed disabled:opacity-45 data-[state=checked]:border-primary data-[state=checked]:bg-primary data-[state=checked]:text-primary-foreground data-[state=indeterminate]:border-primary data-[state=indeterminate]:bg-primary data-[state=indeterminate]:text-primary-foreground";

// Shared elements: every box draws the same two marks, the one not wanted hidden by the state.
const marks = (
  <>
    <Check className="tick size-3 group-data-[state=indeterminate]:hidden" strokeWidth={3} aria-hidden="true" />
    <Minus className="dash size-3 group-data-[state=checked]:hidden" strokeWidth={3} aria-hidden="true" />
  </>
);

/**
 * A three-state box; the caller owns the state and gets the next one on each
 * activation. A plain button, cheap enough for every row of a long list.
 */
export function Checkbox({ checked, onCheckedChange, className, disabled, onClick, onKeyDown, ...rest }: CheckboxProps) {
  const state = checked === "indeterminate" ? "indeterminate" : checked ? "checked" : "unchecked";
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked === "indeterminate" ? "mixed" : checked}
      data-slot="checkbox"
      data-state={state}
      data-disabled={disabled ? "" : undefined}
      disabled={disabled}
      className={className ? mergeClassNames(look, className) : look}
      {...rest}
      onKeyDown={(event) => {
        onKeyDown?.(event);
        // Space activates a check box; Enter does nothing.
        if (event.key === "Enter") event.preventDefault();
      }}
      onClick={(event) => {
        onClick?.(event);
        // From "indeterminate" the next state is true, otherwise the opposite.
        if (!event.defaultPrevented) onCheckedChange?.(checked === "indeterminate" ? true : !checked);
      }}
    >
      {state !== "unchecked" && (
        <span data-slot="checkbox-indicator" data-state={state} className="group pointer-events-none flex items-center justify-center text-current">
          {marks}
        </span>
      )}
    </button>
  );
}
