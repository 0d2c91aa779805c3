import { defineConfig, mergeConfig } from "vitest/config";
import page from "./vite.config.ts";

// The unit tests: the page's build configuration and the test runner's settings.
export default mergeConfig(
  page,
  defineConfig({
    test: {
      environment: "jsdom",
      globals: true,
      setupFiles: ["tests/setup.ts"],
      css: false,
      // Generous per-test limit: a loaded two-core machine (CI, parallel builds) slows the
      // whole-window flows tenfold and more without anything being wrong; it stays above
      // the findBy/waitFor limit set in tests/setup.ts, so a missing element is what fails.
      testTimeout: 60_000,
      // The transfer, drag-out and folder-tab suites run again with the fake native side
      // delivering each command's events after its reply, and shuffled and doubled.
      projects: [
        { extends: true, test: { name: "page", include: ["tests/**/*.test.{ts,tsx}"] } },
        ...["after-reply", "shuffled"].map((mode) => ({
          extends: true as const,
          test: {
            name: `events ${mode}`,
            include: ["tests/transfers/**/*.test.{ts,tsx}", "tests/app/folder-tabs.test.tsx", "tests/app/late-events.test.tsx"],
            env: { PORVALE_FAKE_EVENTS: mode },
          },
        })),
        // The whole-window flows again with each walk answering well after its chunks.
        {
          extends: true,
          test: {
            name: "walks late",
            include: ["tests/app/operations.test.tsx", "tests/app/folder-tabs.test.tsx"],
            env: { PORVALE_FAKE_WALKS: "late" },
          },
        },
      ],
    },
  }),
);
