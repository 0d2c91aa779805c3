import { expect, test } from "@playwright/test";

test("the built page renders", async ({ page }) => {
  await page.goto("/");
  await expect(page.getByRole("heading", { name: "Porvale" })).toBeVisible();
  await expect(page).toHaveTitle("Porvale");
});
