import { connect, expect, openFolder, test } from "./fixtures";
import { internal } from "./phone";

const documents = `${internal}/Documents`;

test("a new folder, a rename, a move on the device and a delete change the device and the listing alike", async ({ page, native }) => {
  await connect(page);
  await openFolder(page, "Documents");
  const main = page.getByRole("main");

  await page.getByRole("button", { name: "New folder" }).click();
  await page.getByRole("textbox", { name: "New folder name" }).fill("Trips");
  await page.getByRole("textbox", { name: "New folder name" }).press("Enter");
  await expect(main.getByText("Trips", { exact: true })).toBeVisible();
  const trips = await native.find(`${documents}/Trips`);
  expect(trips).toMatchObject({ folder: true });
  await expect(main.locator(`[data-handle="${trips!.handle}"]`)).toBeVisible();

  const notes = await native.find(`${documents}/notes.txt`);
  await main.getByRole("button", { name: "Rename notes.txt" }).click();
  await page.getByRole("textbox", { name: "New name" }).fill("shopping.txt");
  await page.getByRole("textbox", { name: "New name" }).press("Enter");
  await expect(main.getByText("shopping.txt", { exact: true })).toBeVisible();
  await expect(main.getByText("notes.txt", { exact: true })).toHaveCount(0);
  expect(await native.find(`${documents}/notes.txt`)).toBeNull();
  expect(await native.find(`${documents}/shopping.txt`)).toMatchObject({ handle: notes!.handle });
  expect((await native.content(`${documents}/shopping.txt`)).toString()).toBe("buy milk\n");

  const report = await native.find(`${documents}/report.pdf`);
  await main.getByRole("checkbox", { name: "Select report.pdf" }).click();
  await main.getByRole("button", { name: "Move on Device…" }).click();
  await expect(main.getByText("1 Object from Documents ready to move")).toBeVisible();
  await openFolder(page, "Old");
  await main.getByRole("button", { name: "Move here" }).click();
  await expect(main.locator(`[data-handle="${report!.handle}"]`)).toBeVisible();
  await expect(main.getByText("ready to move")).toHaveCount(0);
  expect(await native.find(`${documents}/Old/report.pdf`)).toMatchObject({ handle: report!.handle, parent: (await native.find(`${documents}/Old`))!.handle });
  expect(await native.names(documents)).toEqual(["Old", "Trips", "shopping.txt", ".nomedia"].sort());

  // A delete asks first: No keeps the Object, Yes removes it.
  await main.getByRole("button", { name: "Delete b.txt" }).click();
  expect((await native.answerDialog("ask", false)).options.message).toMatch(/b\.txt/);
  await expect(main.getByText("b.txt", { exact: true })).toBeVisible();
  expect(await native.find(`${documents}/Old/b.txt`)).not.toBeNull();
  await main.getByRole("button", { name: "Delete b.txt" }).click();
  await native.answerDialog("ask", true);
  await expect(main.getByText("b.txt", { exact: true })).toHaveCount(0);
  expect(await native.names(`${documents}/Old`)).toEqual(["a.txt", "report.pdf"]);
});

test("a rename onto a name that is taken fails with the device's text and changes nothing", async ({ page, native }) => {
  await connect(page);
  await openFolder(page, "Documents");
  const main = page.getByRole("main");
  await main.getByRole("button", { name: "Rename notes.txt" }).click();
  await page.getByRole("textbox", { name: "New name" }).fill("report.pdf");
  await page.getByRole("textbox", { name: "New name" }).press("Enter");
  await expect(page.getByRole("alert")).toBeVisible();
  expect(await native.names(documents)).toEqual([".nomedia", "Old", "notes.txt", "report.pdf"]);
  expect((await native.content(`${documents}/notes.txt`)).toString()).toBe("buy milk\n");
});
