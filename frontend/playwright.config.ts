import { defineConfig, devices } from "@playwright/test";
import { suitePort } from "./e2e/suite-port";

// PORVALE_E2E_PORT names the port; without it the run takes a free one.
const port = suitePort("PORVALE_E2E_PORT");

// Debian's Chromium; this machine never downloads a browser of its own.
export default defineConfig({
  testDir: "e2e",
  workers: 2,
  reporter: "list",
  fullyParallel: true,
  forbidOnly: !!process.env.CI,
  // Waits are on conditions; the limits only have to hold on a loaded two-core machine.
  timeout: 60_000,
  expect: { timeout: 15_000 },
  use: {
    baseURL: `http://127.0.0.1:${port}`,
    headless: true,
  },
  projects: [
    {
      name: "chromium",
      use: {
        ...devices["Desktop Chrome"],
        viewport: { width: 1000, height: 700 },
        launchOptions: {
          executablePath: "/usr/bin/chromium",
          args: [
            "--no-sandbox",
            "--disable-gpu",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--no-first-run",
          ],
        },
      },
    },
  ],
  webServer: {
    // Builds the page and the component harness, then serves both with the real content policy.
    command: `npx vite build && npx vite build --config e2e/harness/vite.config.ts && npx vite build --config e2e/harness/views/vite.config.ts && npx vite build --config e2e/harness/transfers/vite.config.ts && node e2e/serve.mjs ${port}`,
    url: `http://127.0.0.1:${port}/`,
    reuseExistingServer: false,
    timeout: 120_000,
  },
});
