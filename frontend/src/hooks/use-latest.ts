import { useLayoutEffect, useRef, type RefObject } from "react";

/** A ref that holds the value of the latest render, for flows that wait and read it later. */
export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  }, [value]);
  return ref;
}
