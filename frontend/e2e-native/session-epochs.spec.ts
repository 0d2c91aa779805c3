// A failure, a drop or a connect acts only on its own session: the user's Connect while
// a slow read of the old session fails keeps the new session, whichever of the two
// answers comes first; an Eject while a slow read fails keeps the ejected screen; and a
// connect that was still opening at the Eject leaves the Device ejected. Each is watched
// long enough to see a second cycle of what it guards against (real time: the harness has
// no clock of the page's).
import type { Page } from "@playwright/test";
import { connect, expect, openFolder, test } from "./fixtures";
import type { NativeSide } from "./native";
import { internal } from "./phone";

const watch = 8_000;

const header = (page: Page) => page.getByRole("banner");
const dropped = (page: Page) => page.getByText(/The connection to the Device dropped/);

/** How many times the first picture's thumbnail was asked for. */
async function thumbnailAsks(native: NativeSide): Promise<number> {
  const image = await native.find(`${internal}/DCIM/Camera/IMG_0001.jpg`);
  return (await native.requests()).filter((request) => request === `thumbnail ${image!.handle}`).length;
}

/** Makes the next request of the first picture's thumbnail fail with TimedOut after `ms`. */
async function slowFailingThumbnail(native: NativeSide, ms: number): Promise<void> {
  const image = await native.find(`${internal}/DCIM/Camera/IMG_0001.jpg`);
  await native.sim("clear_faults");
  await native.sim("fault", { fault: { fault: "latency", op: "thumbnail", handle: image!.handle, ms, call: 1 } });
  await native.sim("fault", { fault: { fault: "error", op: "thumbnail", kind: "TimedOut", handle: image!.handle, call: 1 } });
}

/** Opens Camera in the Grid view, whose first picture's thumbnail takes `ms` and then times out. */
async function slowThumbnail(page: Page, native: NativeSide, ms: number): Promise<void> {
  await connect(page);
  await openFolder(page, "DCIM");
  await openFolder(page, "Camera");
  await slowFailingThumbnail(native, ms);
  const asked = await thumbnailAsks(native);
  await page.getByRole("button", { name: "Grid view" }).click();
  await expect.poll(() => thumbnailAsks(native)).toBe(asked + 1);
}

const timedOutAnswers = (native: NativeSide) =>
  native.lines.filter((line) => typeof line.err === "string" && /timed out/.test(line.err)).length;

/** The old session's thumbnail fails before the new session's answer (its close waits for it) or after it (the close gives up first). */
const orders = [
  { label: "fails while the connect closes it", ms: 1_500 },
  { label: "fails after the connect has answered", ms: 5_000 },
];

for (const order of orders) {
  test(`Connect while the old session's thumbnail ${order.label}: the new session stands, twice`, async ({ page, native }) => {
    await slowThumbnail(page, native, order.ms);
    for (let round = 0; round < 2; round += 1) {
      if (round === 1) {
        // The next cycle: a new tab of the same folder asks the picture again, slowly.
        await slowFailingThumbnail(native, order.ms);
        const asked = await thumbnailAsks(native);
        await page.getByRole("button", { name: "Open a new tab" }).click();
        await expect.poll(() => thumbnailAsks(native)).toBe(asked + 1);
      }
      const connects = native.successes("connect_device");
      const failed = timedOutAnswers(native);
      await header(page).getByRole("button", { name: "Connect" }).click();
      await expect.poll(() => native.successes("connect_device")).toBe(connects + 1);
      // The old session's read failed with its own words once the connect had begun.
      await expect.poll(() => timedOutAnswers(native), { timeout: 15_000 }).toBe(failed + 1);
      const since = Date.now();
      await expect(page.getByRole("tab", { selected: true })).toHaveText(/Camera/);
      await page.waitForTimeout(Math.max(0, watch - (Date.now() - since)));
      expect(native.events("device:disconnected")).toEqual([]);
      expect(native.successes("connect_device")).toBe(connects + 1);
      await expect(dropped(page)).toHaveCount(0);
      await expect(page.getByRole("alert")).toHaveCount(0);
      await expect(page.getByRole("main").getByText("IMG_0002.jpg", { exact: true })).toBeVisible();
      await expect(header(page).getByRole("button", { name: "Eject" })).toBeEnabled();
    }
  });
}

for (const order of orders) {
  test(`Eject while a thumbnail ${order.label.replace("the connect closes it", "the eject closes the session").replace("the connect has", "the eject has")}: the ejected screen stays`, async ({ page, native }) => {
    await slowThumbnail(page, native, order.ms);
    const connects = native.successes("connect_device");
    await header(page).getByRole("button", { name: "Eject" }).click();
    await expect(page.getByText("Device ejected")).toBeVisible();
    const since = Date.now();
    // The read fails after the eject, with its own words; it ends nothing more.
    await expect.poll(() => timedOutAnswers(native), { timeout: 15_000 }).toBe(1);
    await page.waitForTimeout(Math.max(0, watch - (Date.now() - since)));
    await expect(page.getByText("Device ejected")).toBeVisible();
    await expect(page.getByText("No Device connected")).toHaveCount(0);
    await expect(page.getByRole("alert")).toHaveCount(0);
    expect(native.events("device:disconnected")).toEqual([]);
    expect(native.events("device:connected")).toEqual([]);
    expect(native.successes("connect_device")).toBe(connects);
    expect(await native.call("list_storages")).toEqual({ err: "No device connected" });
  });
}

test("a connect still opening at the Eject closes what it opened: the Device stays ejected", async ({ page, native }) => {
  await connect(page);
  await native.sim("fault", { fault: { fault: "latency", op: "open", ms: 2_000 } });
  // A connect the page did not start (as one still opening from before would be).
  const opening = native.call("connect_device");
  await expect.poll(async () => (await native.requests()).filter((request) => request === "open").length).toBe(2);
  await header(page).getByRole("button", { name: "Eject" }).click();
  await expect(page.getByText("Device ejected")).toBeVisible();
  expect(await opening).toEqual({ err: "The Device was ejected before the connection opened" });
  const since = Date.now();
  await page.waitForTimeout(Math.max(0, watch - (Date.now() - since)));
  await expect(page.getByText("Device ejected")).toBeVisible();
  await expect(page.getByRole("alert")).toHaveCount(0);
  expect(native.events("device:connected")).toEqual([]);
  expect(native.events("device:disconnected")).toEqual([]);
  expect(await native.call("list_storages")).toEqual({ err: "No device connected" });
  // Scan leaves it, as ever.
  await native.sim("clear_faults");
  await header(page).getByRole("button", { name: "Scan" }).click();
  await expect(page.getByRole("tab", { name: /Internal storage/ })).toBeVisible({ timeout: 20_000 });
});
