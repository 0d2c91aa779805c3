// A connection held after a failure is a state of its own: the header, the tabs, the
// location bar and the sidebar say so, Connect and Eject are offered, and the probe's
// announcements change nothing shown. Try again on a held tab reads that tab, and the
// other tabs reopen whatever its outcome. The words of a failed command the user asked
// for stay on screen through the one reconnect that follows.
import { join } from "node:path";
import { connect, expect, openFolder, rowOf, test } from "./fixtures";
import type { NativeSide } from "./native";
import { internal, phone } from "./phone";

function counter(native: NativeSide) {
  const disconnects = native.events("device:disconnected").length;
  const connects = native.successes("connect_device");
  return {
    disconnects: () => native.events("device:disconnected").length - disconnects,
    reconnects: () => native.successes("connect_device") - connects,
  };
}

test.describe("a held connection with two tabs", () => {
  test.use({
    device: (() => {
      const device = phone();
      const storages = device.storages as Array<{ objects: unknown[] }>;
      storages[0].objects.push({ name: "Failing", folder: true, children: [{ name: "x.txt", content: "x\n" }] });
      return device;
    })(),
  });

  test("says so everywhere and keeps saying it; Try again reads the held tab, and the other tab reopens", async ({ page, native }) => {
    await connect(page);
    // A second tab on the SD card, then the first one into a folder the Device cannot list;
    // the reconnect that follows cannot read the storages: the connection is held.
    await page.getByRole("navigation", { name: "Sidebar" }).getByText("SD card").click();
    await expect(page.getByRole("main").getByText("Backup", { exact: true })).toBeVisible();
    await page.getByRole("tab").first().click();
    await native.sim("fault", { fault: { fault: "list_abort", folder: `${internal}/Failing`, after: 0, kind: "Io" } });
    await native.sim("fault", { fault: { fault: "error", op: "storages", kind: "Io", call: 1 } });
    const seen = counter(native);
    await page.getByRole("main").getByText("Failing", { exact: true }).dblclick();
    await expect(page.getByRole("alert")).toContainText("press Connect to try again", { timeout: 20_000 });
    expect(seen.reconnects()).toBe(1);

    const header = page.getByRole("banner");
    const sidebar = page.getByRole("navigation", { name: "Sidebar" });
    const checkHeld = async () => {
      await expect(header.getByText("Connection dropped")).toBeVisible();
      await expect(header.getByText("Google Pixel 8")).toBeVisible();
      await expect(header.getByRole("button", { name: "Connect" })).toBeEnabled();
      await expect(header.getByRole("button", { name: "Eject" })).toBeEnabled();
      await expect(sidebar.getByRole("button", { name: /SD card/ })).toBeDisabled();
      await expect(page.getByText(/Not sharing files|No Storage yet|The Device reconnected/)).toHaveCount(0);
      // The good tab: named by its storage, with the way back where the user looks.
      await page.getByRole("tab", { name: /SD card/ }).click();
      await expect(page.getByRole("navigation", { name: "Location" }).getByText("SD card")).toBeVisible();
      await expect(page.getByRole("main").getByText("The connection dropped")).toBeVisible();
      await expect(page.getByRole("main").getByRole("button", { name: "Connect" })).toBeEnabled();
      await page.getByRole("tab").first().click();
      await expect(page.getByText(/The connection to the Device dropped while this folder was being read/)).toBeVisible();
    };
    await checkHeld();
    // The probe announces the Device every 3 s meanwhile: nothing shown changes, nothing reconnects.
    await page.waitForTimeout(7_000);
    await checkHeld();
    expect(seen.reconnects()).toBe(1);

    // Try again on the held tab: it is read (and fails again), and the SD card tab reopens anyway.
    const before = (await native.requests()).length;
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("tab", { name: /SD card/ }).click();
    await expect(page.getByRole("main").getByText("Backup", { exact: true })).toBeVisible({ timeout: 20_000 });
    const failing = await native.find(`${internal}/Failing`);
    expect((await native.requests()).slice(before)).toContain(`list ${failing!.storage_id} ${failing!.handle}`);
    await page.getByRole("tab").first().click();
    await expect(page.getByText(/The connection to the Device dropped while this folder was being read/)).toBeVisible();
    await expect(page.getByRole("button", { name: "Try again" })).toBeEnabled();
    // That failure was the user's read: it cost one reconnect of its own, and no more.
    const afterTry = seen.reconnects();
    await page.waitForTimeout(7_000);
    expect(seen.reconnects()).toBe(afterTry);
    await expect(header.getByText("Connected")).toBeVisible();
  });
});

test("a failed download's and a failed measure's words stay on screen after the reconnect", async ({ page, native, disk }) => {
  await connect(page);
  await openFolder(page, "DCIM");
  await openFolder(page, "Camera");
  const seen = counter(native);
  await native.sim("fault", { fault: { fault: "error", op: "read_whole", kind: "Io", detail: "pipe stall", call: 1 } });
  await native.sim("fault", { fault: { fault: "error", op: "read_partial", kind: "Io", detail: "pipe stall", call: 1 } });
  await page.getByRole("main").getByRole("button", { name: "Download IMG_0001.jpg" }).click();
  await native.answerDialog("save", join(disk, "IMG_0001.jpg"));
  const banner = page.getByRole("alert");
  await expect(banner).toContainText("Download failed: MTP error: I/O error");
  await expect.poll(seen.reconnects, { timeout: 20_000 }).toBe(1);
  await expect(rowOf(page, "IMG_0002.jpg")).toBeVisible();
  await page.waitForTimeout(4_000);
  await expect(banner).toContainText("Download failed: MTP error: I/O error");
  expect(seen.reconnects()).toBe(1);
  // The failed record says why too, for when the banner has gone.
  await expect(page.locator('[data-slot="transfer-reason"]')).toContainText("MTP error: I/O error");

  await page.getByRole("button", { name: "Up one folder" }).click();
  await page.getByRole("button", { name: "Up one folder" }).click();
  await expect(rowOf(page, "Documents")).toBeVisible();
  await native.sim("fault", { fault: { fault: "error", op: "list", kind: "Io", detail: "pipe stall", call: 1 } });
  await rowOf(page, "Documents").getByRole("button", { name: "measure", exact: true }).click();
  await expect(banner).toContainText("Couldn't measure Documents: MTP error: I/O error");
  await expect.poll(seen.reconnects, { timeout: 20_000 }).toBe(2);
  await expect(rowOf(page, "Documents")).toBeVisible();
  await page.waitForTimeout(4_000);
  await expect(banner).toContainText("Couldn't measure Documents: MTP error: I/O error");
  expect(seen.reconnects()).toBe(2);
});
