import { defineConfig } from "@playwright/test";
import base from "./playwright.config";

const port = Number(process.env.PORVALE_BENCH_PORT ?? 4893);

// The page benchmarks: run on demand (npm run bench), never by the tests. One
// worker, so nothing else shares the machine's cores with the page measured.
export default defineConfig({
  ...base,
  testDir: "bench",
  testMatch: "**/*.bench.ts",
  workers: 1,
  fullyParallel: false,
  timeout: 900_000,
  use: { ...base.use, baseURL: `http://127.0.0.1:${port}` },
  webServer: {
    command: `npx vite build && node e2e/serve.mjs ${port}`,
    url: `http://127.0.0.1:${port}/`,
    reuseExistingServer: false,
    timeout: 120_000,
  },
});
