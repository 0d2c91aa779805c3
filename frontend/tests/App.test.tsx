import { act, render, screen, waitFor } from "@testing-library/react";
import { installFakeBridge } from "../src/bridge/fake";
import { App } from "../src/App";

it("the log:show event toggles the log panel", async () => {
  const fake = installFakeBridge();
  fake.reply("log_backlog", ["Porvale started\n"]);
  render(<App />);
  expect(screen.getByRole("main", { name: "Porvale" })).toBeInTheDocument();
  await waitFor(() => expect(fake.argsOf("log_backlog")).toHaveLength(1));
  expect(screen.queryByRole("region", { name: "Log" })).toBeNull();
  act(() => fake.emit("log:show"));
  expect(await screen.findByText("Porvale started")).toBeInTheDocument();
  act(() => fake.emit("log:show"));
  expect(screen.queryByRole("region", { name: "Log" })).toBeNull();
});
