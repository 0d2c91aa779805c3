import { Slot } from "@radix-ui/react-slot";
import type { ButtonHTMLAttributes, Ref } from "react";
import { buttonStyles, type ButtonStyleProps } from "../../lib/buttonStyles";
import { mergeClassNames } from "../../lib/classNames";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: "default" | "outline" | "ghost" | "destructive";
  size?: "default" | "sm" | "icon";
  asChild?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

export function Button({ variant, size, asChild = false, className, type, ...rest }: ButtonProps) {
  const classes = mergeClassNames(buttonStyles({ variant, size } as ButtonStyleProps), className);
  if (asChild) return <Slot data-slot="button" className={classes} {...rest} />;
  return <button data-slot="button" type={type ?? "button"} className={classes} {...rest} />;
}
