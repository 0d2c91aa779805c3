import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The native side embeds exactly one page, one script and one style sheet, so the
// build never splits code and inlines every asset instead of emitting files.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["tests/setup.ts"],
    css: false,
    // Generous per-test limit: a loaded machine (CI, parallel builds) can slow the
    // heavier render tests well past the default 5 s without anything being wrong.
    testTimeout: 20000,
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
    ],
  },
});
