import { defineConfig } from "@playwright/test";
import pageSuite from "../playwright.config";
import { suitePort } from "../e2e/suite-port";

// PORVALE_E2E_NATIVE_PORT names the port; without it the run takes a free one.
const port = suitePort("PORVALE_E2E_NATIVE_PORT");

// The built page in Debian's Chromium against the native side (porvale-harness on the
// simulated phone); this machine never downloads a browser of its own. Build the native
// side first; from frontend/: npx playwright test -c e2e-native (PORVALE_BUILD_DIR names
// another build folder, PORVALE_HARNESS the harness itself).
export default defineConfig({
  testDir: ".",
  workers: 2,
  reporter: "list",
  fullyParallel: true,
  forbidOnly: !!process.env.CI,
  // Waits are on conditions; the limits only have to hold on a loaded two-core machine.
  timeout: 120_000,
  expect: { timeout: 20_000 },
  use: {
    baseURL: `http://127.0.0.1:${port}`,
    headless: true,
  },
  // The page suite's Chromium (Debian's, its launch flags), in a larger window.
  projects: (pageSuite.projects ?? []).map((project) => ({
    ...project,
    use: { ...project.use, viewport: { width: 1200, height: 800 } },
  })),
  webServer: {
    // The page as the window serves it: built, with the real content policy.
    command: `npx vite build && node e2e/serve.mjs ${port}`,
    cwd: "..",
    url: `http://127.0.0.1:${port}/`,
    reuseExistingServer: false,
    timeout: 120_000,
  },
});
