// Every drop belongs to one session (its epoch): a failure of a session the page has
// already left by a connect or an eject changes nothing, in whichever order it meets the
// answers; and an eject holds over a connect that was still opening.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "../../src/App";
import { installDevice, phone, type FakeObject } from "./fake-device";
import { connectFromMain, pressWhenEnabled } from "./press";

const dcim: FakeObject = { name: "DCIM", handle: 10, parent: 0, is_folder: true };
const timedOut = "MTP error: operation timed out";
const listing = { vendor_id: 1, product_id: 2, product: "Phone", serial: "R5CT", location_id: 7 };

/** A command answer the test gives by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** The header's Connect button (the one outside the main area). */
const headerConnect = () => within(screen.getByRole("banner")).getByRole("button", { name: "Connect" });

describe("a drop of the session before the user's Connect", () => {
  // The old session's failure reaches the page before the new session's answer, or after it.
  it.each(["before", "after"] as const)("changes nothing when it comes %s the connect's answer", async (order) => {
    const { fake } = installDevice([dcim]);
    let epoch = 0;
    let answer = deferred<void>();
    fake.handle("connect_device", async () => {
      epoch += 1;
      const mine = epoch;
      if (mine > 1) await answer.promise;
      return { ...phone, epoch: mine };
    });
    render(<App />);
    const user = userEvent.setup({ delay: null });
    await connectFromMain(user);
    expect(await screen.findByRole("tab", { name: /Internal storage/ })).toBeInTheDocument();

    for (let round = 0; round < 2; round += 1) {
      answer = deferred<void>();
      const before = fake.argsOf("connect_device").length;
      await pressWhenEnabled(user, headerConnect);
      await waitFor(() => expect(fake.argsOf("connect_device")).toHaveLength(before + 1));
      const old = epoch - 1;
      if (order === "before") act(() => fake.emit("device:disconnected", { reason: timedOut, epoch: old }));
      await act(async () => answer.resolve());
      if (order === "after") act(() => fake.emit("device:disconnected", { reason: timedOut, epoch: old }));
      await waitFor(() => expect(screen.getByRole("tab", { name: /Internal storage/ })).toBeInTheDocument());
      expect(screen.queryByText(/The connection to the Device dropped/)).toBeNull();
      expect(screen.queryByRole("alert")).toBeNull();
      expect(screen.getByRole("button", { name: "Eject" })).toBeEnabled();
    }
    // The drop of the session open now still ends it (no read of the connect's failed: it is reconnected once, later).
    act(() => fake.emit("device:disconnected", { reason: timedOut, epoch }));
    expect(await screen.findByText("This tab needs reopening")).toBeInTheDocument();
  });
});

describe("an eject", () => {
  it("stays ejected through a late failure of the ejected session and the probe's announcement", async () => {
    const { fake } = installDevice([dcim]);
    fake.reply("connect_device", { ...phone, epoch: 1 });
    fake.reply("eject_device", null);
    render(<App />);
    const user = userEvent.setup({ delay: null });
    await connectFromMain(user);
    await screen.findByRole("tab", { name: /Internal storage/ });
    await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Eject" }));
    expect(await screen.findByText("Device ejected")).toBeInTheDocument();
    act(() => fake.emit("device:disconnected", { reason: timedOut, epoch: 1 }));
    act(() => fake.emit("device:connected", null));
    await new Promise((r) => setTimeout(r, 1_200));
    expect(screen.getByText("Device ejected")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fake.argsOf("connect_device")).toHaveLength(1);
    // A replug leaves it.
    act(() => fake.emit("device:connected", listing));
    expect(await screen.findByRole("tab", { name: /Internal storage/ })).toBeInTheDocument();
  });

  // The header offers Eject once the Device is connected; a second connect (the user's
  // Connect) then opens while the eject goes out, as a slow open lets it.
  it.each([
    ["answers that the Device was ejected", false],
    ["answers a session (the native eject came after it)", true],
  ])("holds over a connect that was opening: the connect %s", async (_label, succeeds) => {
    const { fake } = installDevice([dcim]);
    fake.reply("eject_device", null);
    const opened = deferred<void>();
    let connects = 0;
    fake.handle("connect_device", async () => {
      connects += 1;
      if (connects === 1) return { ...phone, epoch: 1 };
      await opened.promise;
      if (!succeeds) throw "The Device was ejected before the connection opened";
      return { ...phone, epoch: 2 };
    });
    render(<App />);
    const user = userEvent.setup({ delay: null });
    await connectFromMain(user);
    await screen.findByRole("tab", { name: /Internal storage/ });
    const eject = screen.getByRole("button", { name: "Eject" });
    await waitFor(() => expect(eject).toBeEnabled());
    // Both presses before either answer: the connect's and the eject's.
    act(() => {
      headerConnect().click();
      eject.click();
    });
    await waitFor(() => expect(fake.argsOf("connect_device")).toHaveLength(2));
    expect(await screen.findByText("Device ejected")).toBeInTheDocument();
    await act(async () => opened.resolve());
    await new Promise((r) => setTimeout(r, 1_200));
    expect(screen.getByText("Device ejected")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fake.argsOf("list_storages")).toHaveLength(1);
    expect(screen.queryAllByRole("tab")).toHaveLength(0);
  });
});
