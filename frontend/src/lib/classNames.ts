import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export type { ClassValue };

/** Joins class values (clsx's rules), then lets the later of two conflicting utilities win. */
export function mergeClassNames(...values: ClassValue[]): string {
  return twMerge(clsx(values));
}
