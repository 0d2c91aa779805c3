import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, expect } from "vitest";

// findBy and waitFor wait on their condition; the limit only has to hold on a loaded
// two-core machine, where a whole-window flow renders many times slower than alone.
configure({ asyncUtilTimeout: 20_000 });

afterEach(() => {
  cleanup();
});

// The bridge fake delivers a command's events the way PORVALE_FAKE_EVENTS says (see
// EventDelivery in src/bridge/fake.ts); the suites that must hold in every order run
// once per mode.
const delivery = process.env.PORVALE_FAKE_EVENTS;
if (delivery) (globalThis as { __porvaleFakeEvents?: string }).__porvaleFakeEvents = delivery;

// A button the page disables while it holds the focus stays focusable and says so with
// aria-disabled (see components/ui/Button.tsx): either way it is not to be pressed.
expect.extend({
  toBeUnpressable(received: HTMLElement) {
    const pass = received.matches(":disabled") || received.getAttribute("aria-disabled") === "true";
    return { pass, message: () => `expected ${received.outerHTML.slice(0, 120)} ${pass ? "to be pressable" : "to be disabled or aria-disabled"}` };
  },
});

declare module "vitest" {
  interface Assertion<T> {
    toBeUnpressable(): T;
  }
}
