// Whatever read ends the session, the window disconnects and reconnects on its own at
// most once for that failure, whatever keys the user presses: a thumbnail that fails in
// the Grid view (thumbnails then stay off for the Device), a storage list that fails
// right after the connect (the connection is held), and a drop on a tab held after its
// listing ended the session. Each is watched for 15 s or more, real time (the harness has
// no clock of the page's), and then the screen shows the failure's words and a way back.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { connect, expect, openFolder, test } from "./fixtures";
import type { NativeSide } from "./native";
import { internal, phone } from "./phone";

const watch = 15_000;
const thumbnailsNote = /Thumbnails are off for this Device/;

/** Disconnects and successful connects from now on. */
function counter(native: NativeSide) {
  const disconnects = native.events("device:disconnected").length;
  const connects = native.successes("connect_device");
  return {
    disconnects: () => native.events("device:disconnected").length - disconnects,
    reconnects: () => native.successes("connect_device") - connects,
  };
}

async function watchFrom(page: Page, since: number, length = watch): Promise<void> {
  await page.waitForTimeout(Math.max(0, length - (Date.now() - since)));
}

/** Presses the arrow keys in the view every `every` ms until `length` ms after `since`. */
async function pressArrowsUntil(page: Page, since: number, length: number, every = 500): Promise<number> {
  const keys = ["ArrowRight", "ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp"];
  let pressed = 0;
  while (Date.now() - since < length) {
    await page.keyboard.press(keys[pressed % keys.length]);
    pressed += 1;
    await page.waitForTimeout(every);
  }
  return pressed;
}

for (const [kind, length, arrows] of [["Io", watch, false], ["TimedOut", 40_000, true]] as const) {
  test(`a thumbnail failing with ${kind} in the Grid view costs one reconnect${arrows ? " through 40 s of arrow keys" : ""}, and thumbnails stay off`, async ({ page, native }) => {
    await connect(page);
    await openFolder(page, "DCIM");
    await openFolder(page, "Camera");
    // Every thumbnail fails at once, as a phone that cannot make them does.
    await native.sim("fault", { fault: { fault: "error", op: "thumbnail", kind, from_call: 1 } });
    const seen = counter(native);
    await page.getByRole("button", { name: "Grid view" }).click();
    const since = Date.now();
    await expect.poll(seen.disconnects).toBe(1);
    if (arrows) {
      await page.locator("[data-view=grid]").focus().catch(() => undefined);
      await pressArrowsUntil(page, since, length);
    }
    // One reconnect reopens the folder; its tiles show their kind, and the note says why.
    await expect(page.getByRole("main").getByText("IMG_0002.jpg", { exact: true })).toBeVisible({ timeout: 20_000 });
    await watchFrom(page, since, length);
    expect(seen.disconnects()).toBe(1);
    expect(seen.reconnects()).toBe(1);
    expect((await native.requests()).filter((request) => request.startsWith("thumbnail "))).toHaveLength(1);
    await expect(page.getByRole("main").locator("[data-handle] img")).toHaveCount(0);
    await expect(page.getByText(thumbnailsNote)).toBeVisible();
    await expect(page.getByRole("alert")).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Eject" })).toBeEnabled();

    // The user's own Connect turns them back on, and the next picture is asked for.
    await native.sim("clear_faults");
    await page.getByRole("banner").getByRole("button", { name: "Connect" }).click();
    await expect(page.getByText(thumbnailsNote)).toHaveCount(0);
    await expect(page.getByRole("main").locator("[data-handle] img").first()).toBeVisible({ timeout: 20_000 });
  });
}

test.describe("a storage list that fails after the connect", () => {
  test.use({ device: { ...phone(), faults: [{ fault: "error", op: "storages", kind: "Io", from_call: 1 }] } });

  test("costs one disconnect, keeps its words on screen, and Connect is one more attempt", async ({ page, native }) => {
    const seen = counter(native);
    await page.goto("/");
    const banner = page.getByRole("alert");
    await expect(banner).toContainText("The connection to the Device dropped (MTP error: I/O error)", { timeout: 20_000 });
    const since = Date.now();
    await watchFrom(page, since);
    expect(seen.disconnects()).toBe(1);
    expect(seen.reconnects()).toBe(1);
    await expect(banner).toContainText("press Connect to try again");
    await expect(banner).not.toContainText(/:\s*$/);
    // The held connection's own screen, through the probe's announcements.
    const header = page.getByRole("banner");
    await expect(header.getByText("Connection dropped")).toBeVisible();
    await expect(header.getByText("Google Pixel 8")).toBeVisible();
    await expect(header.getByRole("button", { name: "Eject" })).toBeEnabled();
    await expect(page.getByRole("main").getByText("The connection dropped")).toBeVisible();
    await expect(page.getByText(/Not sharing files|No Device connected|appears here on its own/)).toHaveCount(0);

    const connect = page.getByRole("main").getByRole("button", { name: "Connect" });
    await expect(connect).toBeEnabled();
    await native.sim("clear_faults");
    await connect.click();
    await expect(page.getByRole("tab", { name: /Internal storage/ })).toHaveAttribute("aria-selected", "true");
    await expect(banner).toHaveCount(0);
    expect(seen.reconnects()).toBe(2);
  });
});

test.describe("a tab held after its listing ended the session", () => {
  test.use({
    device: (() => {
      const device = phone();
      const storages = device.storages as Array<{ objects: unknown[] }>;
      storages[0].objects.push({ name: "Failing", folder: true, children: [{ name: "x.txt", content: "x\n" }] });
      return device;
    })(),
  });

  test("takes no upload: a drop on it costs no second disconnect, and it keeps its own words", async ({ page, native, disk }) => {
    await connect(page);
    await native.sim("fault", { fault: { fault: "list_abort", folder: `${internal}/Failing`, after: 0, kind: "Io" } });
    const seen = counter(native);
    await page.getByRole("main").getByText("Failing", { exact: true }).dblclick();
    const since = Date.now();
    const held = page.getByText(/The connection to the Device dropped while this folder was being read/);
    await expect(held).toBeVisible();
    await expect.poll(seen.reconnects, { timeout: 20_000 }).toBe(1);
    await expect(page.getByRole("button", { name: "Upload to Failing…" })).toBeDisabled();
    await expect(page.getByRole("button", { name: "New folder" })).toBeDisabled();

    await writeFile(join(disk, "a.txt"), "a\n");
    await native.drop([join(disk, "a.txt")]);
    await expect(page.getByRole("alert")).toContainText("Failing could not be read, so nothing was uploaded into it.");
    await watchFrom(page, since);
    expect(seen.disconnects()).toBe(1);
    expect(seen.reconnects()).toBe(1);
    expect((await native.requests()).filter((request) => request.startsWith("send_object"))).toEqual([]);
    await expect(held).toBeVisible();
    await expect(page.getByText("This tab needs reopening")).toHaveCount(0);
    await expect(page.getByRole("button", { name: "Try again" })).toBeEnabled();
  });
});
