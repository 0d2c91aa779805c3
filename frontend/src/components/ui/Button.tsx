import { Slot } from "@radix-ui/react-slot";
import { useState, type ButtonHTMLAttributes, type Ref } from "react";
import { buttonStyles, type ButtonStyleProps } from "../../lib/buttonStyles";
import { mergeClassNames } from "../../lib/classNames";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: "default" | "outline" | "ghost" | "destructive";
  size?: "default" | "sm" | "icon";
  asChild?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

export function Button({ variant, size, asChild = false, className, type, disabled, onClick, onFocus, onBlur, ...rest }: ButtonProps) {
  // A button disabled while it holds the page focus (its own press started the work it waits
  // for) keeps the focus, as WebKit keeps it on a disabled control: it reads as disabled and
  // takes no press, but a browser that moves the focus off disabled controls has no cause to.
  const [focused, setFocused] = useState(false);
  const held = !!disabled && focused;
  const classes = mergeClassNames(buttonStyles({ variant, size } as ButtonStyleProps), className);
  if (asChild) return <Slot data-slot="button" className={classes} {...{ disabled, onClick, onFocus, onBlur, ...rest }} />;
  return (
    <button
      data-slot="button"
      type={type ?? "button"}
      className={classes}
      disabled={disabled && !held}
      aria-disabled={held || undefined}
      onClick={(event) => {
        if (disabled) event.preventDefault();
        else onClick?.(event);
      }}
      onFocus={(event) => {
        setFocused(true);
        onFocus?.(event);
      }}
      onBlur={(event) => {
        setFocused(false);
        onBlur?.(event);
      }}
      {...rest}
    />
  );
}
