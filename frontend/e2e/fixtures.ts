import { test as base, expect, type Page } from "@playwright/test";
import { installFakeBridge, type FakeBridge } from "../src/bridge/fake";

declare global {
  interface Window {
    __porvaleFake: FakeBridge;
    __policyViolations: string[];
  }
}

/** Every page starts with the fake native side installed and content-policy violations recorded. */
export const test = base.extend<{ violations: () => Promise<string[]> }>({
  page: async ({ page }, use) => {
    await page.addInitScript(installFakeBridge);
    await page.addInitScript(() => {
      window.__policyViolations = [];
      document.addEventListener("securitypolicyviolation", (event) => {
        window.__policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
      });
    });
    await use(page);
  },
  violations: async ({ page }, use) => {
    const consoleViolations: string[] = [];
    page.on("console", (message) => {
      if (message.text().includes("Content Security Policy")) consoleViolations.push(message.text());
    });
    await use(async () => [...(await page.evaluate(() => window.__policyViolations)), ...consoleViolations]);
  },
});

export async function emit(page: Page, event: string, payload: unknown = null): Promise<void> {
  await page.evaluate(([name, value]) => window.__porvaleFake.emit(name as string, value), [event, payload] as const);
}

/** Opens one scene of the component harness and waits until it has rendered. */
export async function openScene(page: Page, name: "menu" | "marquee" | "drag" | "focus"): Promise<void> {
  await page.goto(`/harness/#${name}`);
  await expect(page.locator(`[data-scene="${name}"]`)).toBeVisible();
}

export { expect };
