// What the window says while a Device flow runs: an eject in progress, a connect that
// waits for another program to let go, and failures whose native text says nothing.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "../../src/App";
import type { EventDelivery } from "../../src/bridge/fake";
import { sessionHeldText, waitingForHolderText } from "../../src/app/connect-texts";
import { installDevice } from "./fake-device";
import { connectFromMain } from "./press";

const deliveries: EventDelivery[] = ["inline", "riding", "after-reply", "shuffled"];
const held = "MTP error: device is held exclusively by another process: held by gvfsd-mtp (pid 4242)";

describe("eject", () => {
  it("says it is ejecting and cannot be pressed again while it runs", async () => {
    const { fake } = installDevice();
    let answer: (value: unknown) => void = () => {};
    fake.handle("eject_device", () => new Promise((resolve) => (answer = resolve)));
    render(<App />);
    const user = userEvent.setup({ delay: null });
    await connectFromMain(user);
    await screen.findByRole("tab", { name: /Internal storage/ });
    await waitFor(() => expect(screen.getByRole("button", { name: "Eject" })).toBeEnabled());
    await user.click(screen.getByRole("button", { name: "Eject" }));
    const ejecting = await screen.findByRole("button", { name: "Ejecting…" });
    expect(ejecting).toBeUnpressable();
    // Even a press that reaches the handler starts nothing more.
    act(() => ejecting.click());
    await act(() => fake.settled());
    expect(fake.argsOf("eject_device")).toHaveLength(1);
    await act(async () => answer(null));
    expect(await screen.findByText("Device ejected")).toBeInTheDocument();
  });
});

describe("a connect that meets a held interface", () => {
  it.each(deliveries)("says it waits for the other program while it retries, then the failure's advice (events %s)", async (delivery) => {
    const { fake } = installDevice();
    fake.deliverEvents(delivery);
    let fail: () => void = () => {};
    fake.handle("connect_device", () => {
      // The native connect says so at its first held attempt, then keeps trying.
      fake.emit("device:taken");
      return new Promise((_, reject) => (fail = () => reject(held)));
    });
    render(<App />);
    await waitFor(() => expect(fake.argsOf("connect_device")).toHaveLength(1), { timeout: 3_000 });
    await act(() => fake.settled());
    // After the reply the held events of "after-reply" and "shuffled" come only now; the
    // native side's event reaches the page while the connect still runs in every order.
    if (delivery !== "inline") act(() => fake.emit("device:taken"));
    expect(await screen.findByRole("status")).toHaveTextContent(waitingForHolderText);
    expect(screen.queryByRole("alert")).toBeNull();

    await act(async () => fail());
    await act(() => fake.settled());
    expect(screen.getByRole("alert")).toHaveTextContent("The Device's USB interface is held by gvfsd-mtp (pid 4242).");
    expect(screen.queryByRole("status")).toBeNull();
    // A late or doubled announcement does not replace the advice that names the holder.
    act(() => fake.emit("device:taken"));
    act(() => fake.emit("device:taken"));
    expect(screen.getByRole("alert")).toHaveTextContent("The Device's USB interface is held by gvfsd-mtp (pid 4242).");
  });
});

describe("failures without words", () => {
  it.each([
    ["a connect", (fake: ReturnType<typeof installDevice>["fake"]) => fake.fail("connect_device", ""), "Could not connect to the Device."],
    [
      "a session ended by a failure with an empty text",
      (fake: ReturnType<typeof installDevice>["fake"]) =>
        fake.handle("list_storages", () => {
          fake.emit("device:disconnected", { reason: "" });
          throw "";
        }),
      "The connection to the Device dropped. It is not reconnected on its own",
    ],
  ])("%s reads as a sentence, never a bare colon", async (_, script, text) => {
    const { fake } = installDevice();
    script(fake);
    render(<App />);
    const banner = await screen.findByRole("alert", {}, { timeout: 3_000 });
    await act(() => fake.settled());
    expect(banner).toHaveTextContent(text);
    expect(banner.textContent!.trim()).toMatch(/[.)]$/);
    expect(banner.textContent).not.toMatch(/:\s*$|:\s*\(|\(\s*\)/);
    // The probe finds the Device still answering: Connect is the way to try again, and the words stay.
    act(() => fake.emit("device:connected", null));
    await waitFor(() => expect(within(screen.getByRole("main")).getByRole("button", { name: "Connect" })).toBeEnabled());
    expect(screen.getByRole("alert")).toHaveTextContent(text);
  });

  it("the held words carry the native text when it has one", () => {
    expect(sessionHeldText("MTP error: I/O error")).toContain("The connection to the Device dropped (MTP error: I/O error).");
    expect(sessionHeldText(held)).toContain(`(${held})`);
  });
});
