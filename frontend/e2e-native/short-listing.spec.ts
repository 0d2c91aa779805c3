// A folder whose listing streams while its Objects change: a rename and a delete each
// read the folder again while the earlier listing still streams, and the listing that
// stands at the end holds every Object the Device holds.
import { connect, expect, openFolder, test } from "./fixtures";
import { internal, phone } from "./phone";

const folder = `${internal}/Stream`;

test.use({
  device: (() => {
    const device = phone();
    const storages = device.storages as Array<{ objects: unknown[] }>;
    storages[0].objects.push({ name: "Stream", folder: true, generate: { count: 600, prefix: "f", suffix: ".bin", size: 50 } });
    device.faults = [{ fault: "latency", op: "list_item", ms: 2 }];
    return device;
  })(),
});

test("a rename and a delete while the folder streams leave the Device's count, run after run", async ({ page, native }) => {
  test.setTimeout(240_000);
  await connect(page);
  await openFolder(page, "Stream");
  const main = page.getByRole("main");
  const counts: string[] = [];
  const name = (n: number) => `f${String(n).padStart(3, "0")}.bin`;
  for (let run = 1; run <= 20; run += 1) {
    // The first two files left: one renamed to sort last, the other deleted, each reading the folder again.
    await main.getByRole("button", { name: `Rename ${name(2 * run - 1)}` }).click();
    await page.getByRole("textbox", { name: "New name" }).fill(`z${name(2 * run - 1)}`);
    await page.getByRole("textbox", { name: "New name" }).press("Enter");
    await expect(page.getByRole("textbox", { name: "New name" })).toHaveCount(0);
    await main.getByRole("button", { name: `Delete ${name(2 * run)}` }).click();
    await native.answerDialog("ask", true);
    await expect.poll(async () => native.find(`${folder}/${name(2 * run)}`)).toBeNull();
    const held = (await native.children(folder)).length;
    // The listing that stands once the walks have ended holds every Object the Device holds.
    const shown = main.getByText(/^\d+ Objects?/);
    await expect(shown).toHaveText(new RegExp(`^${held} Objects`), { timeout: 20_000 });
    await expect(page.getByRole("tab", { selected: true }).locator('[data-icon="walking"]')).toHaveCount(0, { timeout: 20_000 });
    await expect(shown).toHaveText(new RegExp(`^${held} Objects`));
    counts.push(`${run}: ${await shown.textContent()} (Device ${held})`);
    console.log(counts[counts.length - 1]);
  }
});
