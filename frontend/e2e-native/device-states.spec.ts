// What the window says about the phone and what it tries on its own: a folder whose
// listing ends the session, phones that answer with a reason (only charging, held by
// another program), and an Eject while a download runs.
import { readdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { connect, expect, openFolder, test } from "./fixtures";
import type { NativeSide } from "./native";
import { internal, phone } from "./phone";

const notResponding = "Device is not responding";

/** The log lines of failed connects the harness wrote so far. */
function failedConnects(native: NativeSide): number {
  return native.events("log:line").filter((line) => String(line).includes("could not claim the Device")).length;
}

/** Checks `hold` every 200 ms for `ms`: what must stay true the whole time, not only at the end. */
async function holdsFor(page: Page, ms: number, hold: () => Promise<void>): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    await hold();
    await page.waitForTimeout(200);
  }
}

test.describe("a folder the phone cannot list", () => {
  test.use({
    device: (() => {
      const device = phone();
      const storages = device.storages as Array<{ objects: unknown[] }>;
      storages[0].objects.push({ name: "Failing", folder: true, children: [{ name: "x.txt", content: "x\n" }] });
      return device;
    })(),
  });

  // Wall time about 20 s: the window to watch for a second disconnect is the issue itself.
  test("ends the session once, is not walked again after the reconnect, and the other tab works", async ({ page, native }) => {
    await connect(page);
    await openFolder(page, "DCIM");
    await page.getByRole("navigation", { name: "Sidebar" }).getByText("Internal storage").click();
    await expect(page.getByRole("tab")).toHaveCount(2);
    await native.sim("fault", { fault: { fault: "list_abort", folder: `${internal}/Failing`, after: 0, kind: "Io" } });
    const connectsBefore = native.events("device:connected").length;
    await page.getByRole("main").getByText("Failing", { exact: true }).dblclick();
    const failedAt = Date.now();
    await expect(page.getByText(/The connection to the Device dropped while this folder was being read/)).toBeVisible();

    // The probe finds the phone again and the window reconnects once: the DCIM tab is read again.
    await expect.poll(() => native.events("device:connected").length).toBeGreaterThan(connectsBefore);
    await page.getByRole("tab").first().click();
    await expect(page.getByRole("main").getByText("Camera", { exact: true })).toBeVisible();
    await page.waitForTimeout(Math.max(0, 20_000 - (Date.now() - failedAt)));
    expect(native.events("device:disconnected")).toHaveLength(1);
    const failingWalks = native.lines.filter((line) => line.event === "log:line" && String(line.payload).includes("transport failure"));
    expect(failingWalks).toHaveLength(1);

    // The other tab keeps working, and the held one waits for the user with its failure.
    await openFolder(page, "Camera");
    await expect(page.getByRole("main").getByText("IMG_0001.jpg", { exact: true })).toBeVisible();
    await page.getByRole("tab").nth(1).click();
    await expect(page.getByText("Couldn't read this folder")).toBeVisible();
    await expect(page.getByText(/this is a folder the Device cannot list/)).toBeVisible();
    await expect(page.getByRole("button", { name: "Eject" })).toBeEnabled();

    // Once the folder lists again, Try again finds it by its name and reads it.
    await native.sim("clear_faults");
    await page.getByRole("button", { name: "Try again" }).click();
    await expect(page.getByRole("main").getByText("x.txt", { exact: true })).toBeVisible();
    expect(native.events("device:disconnected")).toHaveLength(1);
  });
});

for (const { label, fault, reason, waiting } of [
  {
    label: "only charging",
    fault: { fault: "error", op: "open", kind: "NoMtpInterface", from_call: 1 },
    reason: "Device is connected but not sharing files.",
    waiting: false,
  },
  // Wall time about 30 s: a connect keeps trying a held interface for its 20 s first.
  {
    label: "held by another program",
    fault: { fault: "error", op: "open", kind: "HeldExclusively", detail: "held by gvfsd-mtp (pid 4242)", from_call: 1 },
    reason: "The Device's USB interface is held by gvfsd-mtp (pid 4242).",
    // While the connect keeps trying, the window says what it waits for.
    waiting: true,
  },
]) {
  test.describe(`a phone ${label}`, () => {
    test.use({ device: { ...phone(), faults: [fault] } });

    test("shows its reason the whole time, never 'not responding', tries once, and connects once it is free", async ({ page, native }) => {
      await page.goto("/");
      const banner = page.getByRole("alert");
      if (waiting) await expect(page.getByRole("status")).toContainText("Waiting for it to let go", { timeout: 15_000 });
      await expect(banner).toContainText(reason, { timeout: 40_000 });
      expect(failedConnects(native)).toBe(1);
      // Several probe cycles: the reason stands, nothing calls the phone unresponsive, nothing tries again.
      await holdsFor(page, 8_000, async () => {
        await expect(banner).toContainText(reason, { timeout: 100 });
        await expect(page.getByText(notResponding)).toHaveCount(0, { timeout: 100 });
      });
      expect(native.events("device:unreachable")).toEqual([]);
      expect(failedConnects(native)).toBe(1);
      await expect(page.getByRole("main").getByRole("button", { name: "Connect" })).toBeEnabled();

      // The user acts (File transfer chosen, the other program quit): the probe finds it and the window connects.
      await native.sim("clear_faults");
      await expect(page.getByRole("tab", { name: /Internal storage/ })).toHaveAttribute("aria-selected", "true");
      await expect(banner).toHaveCount(0);
    });
  });
}

test("Eject during a download stops it as Stop does, leaves nothing on disk, and says how the phone comes back", async ({ page, native, disk }) => {
  await connect(page);
  await native.sim("fault", { fault: { fault: "hang", op: "read_whole" } });
  await page.getByRole("main").getByRole("button", { name: "Download big.bin" }).click();
  await native.answerDialog("save", join(disk, "big.bin"));
  await expect.poll(async () => (await native.requests()).some((request) => request.startsWith("read_whole"))).toBe(true);
  const cancelled = native.waitForReply("cancel_transfer");
  await page.getByRole("button", { name: "Eject" }).click();
  await cancelled;
  await native.sim("release_stalls");
  await expect(page.getByText("Device ejected")).toBeVisible();
  await expect(page.getByText(/press Scan to connect to it again, or unplug it and plug it back in/)).toBeVisible();
  await native.settled();
  await expect(page.getByRole("alert")).toHaveCount(0);
  const record = page.locator("li[data-record]").filter({ hasText: "big.bin" });
  await expect(record.locator('[data-slot="transfer-status"]')).toHaveText("Failed");
  expect(await readdir(disk)).toEqual([]);
  expect((await native.requests()).at(-1)).toBe("close");
  const downloadReply = native.lines.find((line) => typeof line.err === "string" && line.err.includes("session not open"));
  expect(downloadReply).toBeUndefined();
  // The probe leaves an ejected phone alone: no announcement brings it back by itself.
  await page.waitForTimeout(3_500);
  await expect(page.getByText("Device ejected")).toBeVisible();
});
