import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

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
