import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, vi } from "vitest";
import { App } from "../../src/App";
import type { CommandArgs } from "../../src/bridge";
import { installDevice, internal, logLines } from "./fake-device";
import { connectFromMain, pressWhenEnabled } from "./press";

const dcim = { name: "DCIM", handle: 10, parent: 0, is_folder: true };
const camera = { name: "Camera", handle: 11, parent: 10, is_folder: true };
const photo = { name: "a.jpg", handle: 12, parent: 11, size: 2048 };

async function connectWithButton() {
  const user = userEvent.setup({ delay: null });
  await connectFromMain(user);
  return user;
}

describe("start-up and scan", () => {
  it("without a Device shows the no-Device screen, scans once and subscribes to every native event", async () => {
    const { fake } = installDevice();
    fake.reply("list_devices", []);
    render(<App />);
    expect(await screen.findByText("No Device connected")).toBeInTheDocument();
    await waitFor(() => expect(fake.argsOf("list_devices")).toHaveLength(1));
    // The last subscription is "walk:chunk"; once a chunk lands, all of them are in place.
    act(() => fake.emit("sidebar:toggle"));
    expect(await screen.findByRole("button", { name: "Show sidebar" })).toBeInTheDocument();
  });

  it("a scan that finds a Device offers Connect", async () => {
    installDevice();
    render(<App />);
    expect(await screen.findByText("Device detected")).toBeInTheDocument();
    expect(within(screen.getByRole("main")).getByRole("button", { name: "Connect" })).toBeEnabled();
  });

  it("a scan that finds no Device closes every tab and forgets storages and the Device", async () => {
    const { fake } = installDevice([dcim]);
    render(<App />);
    const user = await connectWithButton();
    expect(await screen.findByRole("tab", { name: /Internal storage/ })).toBeInTheDocument();
    fake.reply("list_devices", []);
    await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Scan" }));
    expect(await screen.findByText("No Device connected")).toBeInTheDocument();
    expect(screen.queryAllByRole("tab")).toHaveLength(0);
    expect(screen.getByText("No Storage yet")).toBeInTheDocument();
  });

  it("a scan that fails shows its text as it comes and leaves the Device as it was", async () => {
    const { fake } = installDevice();
    fake.fail("list_devices", "MTP error: device busy");
    render(<App />);
    expect(await screen.findByRole("alert")).toHaveTextContent(/^MTP error: device busy$/);
    expect(screen.getByText("No Device connected")).toBeInTheDocument();
  });
});

describe("connect", () => {
  it("opens the first storage's root in a new tab when no folder tab is open", async () => {
    const { fake } = installDevice([dcim]);
    render(<App />);
    await connectWithButton();
    expect(await screen.findByRole("tab", { name: /Internal storage/ })).toHaveAttribute("aria-selected", "true");
    expect(await screen.findByText("1 Object")).toBeInTheDocument();
    expect(fake.argsOf("walk_streaming")).toEqual([{ tabId: expect.stringMatching(/^tab-\d+#\d+$/), storageId: internal.id, parentHandle: null }]);
    // The native side logs the connect; the page adds no second line of the same words.
    expect(logLines(fake).filter((line) => line.includes("connected to"))).toEqual([]);
    expect(logLines(fake)).toContain("info opened folder (1 items)");
  });

  it("ignores a second Connect while one runs", async () => {
    const { fake } = installDevice();
    let answer: (value: unknown) => void = () => {};
    fake.handle("connect_device", () => new Promise((resolve) => (answer = resolve)));
    render(<App />);
    const button = await within(screen.getByRole("main")).findByRole("button", { name: "Connect" });
    const user = userEvent.setup({ delay: null });
    await user.click(button);
    await waitFor(() => expect(fake.argsOf("connect_device")).toHaveLength(1));
    await waitFor(() => expect(button).toBeUnpressable());
    button.removeAttribute("disabled");
    await user.click(button);
    expect(fake.argsOf("connect_device")).toHaveLength(1);
    await act(async () => answer({ manufacturer: "x", model: "y", serial_number: "", device_version: "", can_move: false }));
  });

  it.each([
    ["No MTP interface found on device", "Device is connected but not sharing files. On the Device, tap the USB notification and choose File transfer, then connect again. (No MTP interface found on device)"],
    ["MTP error: device is held exclusively by another process", "The Device's USB interface is held. Usually that is the last session still closing and it clears within a few seconds; if it does not, unplug the Device and plug it back in. If it keeps happening, another program has it. Most often that is the desktop's own phone support: eject the phone in the file manager, or run gio mount -u on its mtp:// location (gio mount -l lists it); under KDE, close the phone in Dolphin. (MTP error: device is held exclusively by another process)"],
    ["MTP error: device is held exclusively by another process: held by gvfsd-mtp (pid 4242)", "The Device's USB interface is held by gvfsd-mtp (pid 4242). Most often that is the desktop's own phone support: eject the phone in the file manager, or run gio mount -u on its mtp:// location (gio mount -l lists it); under KDE, close the phone in Dolphin. Then connect again. (MTP error: device is held exclusively by another process: held by gvfsd-mtp (pid 4242))"],
    ["MTP error: device is held exclusively by another process: held by kiod6 (pid 7), gvfsd-mtp (pid 8)", "The Device's USB interface is held by kiod6 (pid 7), gvfsd-mtp (pid 8). Most often"],
    ["MTP error: device busy", "Could not connect to the Device: MTP error: device busy"],
  ])("a connect failing with %j shows its sentence", async (failure, banner) => {
    const { fake } = installDevice();
    fake.fail("connect_device", failure);
    render(<App />);
    await connectWithButton();
    expect(await screen.findByRole("alert")).toHaveTextContent(banner);
  });
});

describe("eject", () => {
  it("a successful eject closes the tabs and shows no Device; a failed one only says so", async () => {
    const { fake } = installDevice([dcim]);
    render(<App />);
    const user = await connectWithButton();
    await screen.findByRole("tab", { name: /Internal storage/ });
    fake.fail("eject_device", "MTP error: device busy");
    await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Eject" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Eject failed: MTP error: device busy");
    expect(screen.getAllByRole("tab")).toHaveLength(1);
    fake.reply("eject_device", null);
    await user.click(screen.getByRole("button", { name: "Eject" }));
    // The probe leaves an ejected Device alone: the screen says what brings it back.
    expect(await screen.findByText("Device ejected")).toBeInTheDocument();
    expect(screen.getByText(/press Scan to connect to it again, or unplug it and plug it back in/)).toBeInTheDocument();
    expect(screen.queryByText("No Device connected")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryAllByRole("tab")).toHaveLength(0);
    // A probe's announcement that was on its way changes nothing; a replug (the hotplug
    // watch's arrival) is a Device detected again.
    act(() => fake.emit("device:connected", null));
    expect(screen.getByText("Device ejected")).toBeInTheDocument();
    act(() => fake.emit("device:connected", { vendor_id: 1, product_id: 2, product: "Phone", serial: "R5CT", location_id: 7 }));
    expect(await screen.findByRole("tab", { name: /Internal storage/ })).toBeInTheDocument();
  });

  it("Eject pressed from the keyboard leaves the focus on the screen that follows, not the document", async () => {
    const { fake } = installDevice([dcim]);
    render(<App />);
    const user = await connectWithButton();
    await screen.findByRole("tab", { name: /Internal storage/ });
    fake.reply("eject_device", null);
    const eject = screen.getByRole("button", { name: "Eject" });
    await waitFor(() => expect(eject).toBeEnabled());
    act(() => eject.focus());
    await user.keyboard("{Enter}");
    const ejected = (await screen.findByText("Device ejected")).closest("[data-slot=empty-state]");
    await waitFor(() => expect(document.activeElement).toBe(ejected));
  });

  it("an eject during a download stops it first, as Stop does: no error, the record failed, then the session closes", async () => {
    const { fake } = installDevice([{ ...photo, parent: 0 }]);
    let cancel: () => void = () => {};
    fake.handle("download", () => new Promise((_, reject) => (cancel = () => reject("Transfer cancelled"))));
    fake.handle("cancel_transfer", () => void cancel());
    fake.handle("eject_device", () => {
      // Were the session closed under the download, it would end with the closed session's text instead.
      cancel = () => {};
      return null;
    });
    render(<App />);
    const user = await connectWithButton();
    fake.answerDialog("save", "/home/u/a.jpg");
    await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Download a.jpg" }));
    await waitFor(() => expect(fake.argsOf("download")).toHaveLength(1));
    await user.click(screen.getByRole("button", { name: "Eject" }));
    expect(await screen.findByText("Device ejected")).toBeInTheDocument();
    const order = fake.calls.flatMap((call) => (call.kind === "invoke" && call.cmd !== "log_from_frontend" ? [call.cmd] : []));
    expect(order.slice(order.indexOf("download"))).toEqual(["download", "cancel_transfer", "eject_device"]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(logLines(fake)).toContain("info download stopped by the user");
    expect(screen.getByText("Failed")).toBeInTheDocument();
  });
});

describe("automatic connect", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
  const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it("tries six times after an arrival with growing pauses, then waits for the next arrival", async () => {
    const { fake } = installDevice();
    fake.reply("list_devices", []);
    fake.fail("connect_device", "MTP error: device busy");
    render(<App />);
    await settle();
    act(() => fake.emit("device:connected", null));
    const delays = [800, 1600, 3200, 6400, 6400, 6400];
    for (const [attempt, delay] of delays.entries()) {
      await wait(delay - 1);
      expect(fake.argsOf("connect_device")).toHaveLength(attempt);
      await wait(1);
      expect(fake.argsOf("connect_device")).toHaveLength(attempt + 1);
    }
    await wait(60_000);
    expect(fake.argsOf("connect_device")).toHaveLength(6);
    act(() => fake.emit("device:connected", null));
    await wait(800);
    expect(fake.argsOf("connect_device")).toHaveLength(7);
  });

  it.each([
    ["only charging", "MTP error: No MTP interface found on device", "Device is connected but not sharing files."],
    ["held", "MTP error: device is held exclusively by another process: held by gvfsd-mtp (pid 4242)", "The Device's USB interface is held by gvfsd-mtp (pid 4242)."],
    ["access denied", "MTP error: permission denied accessing the device. On Debian, the user logged in at the computer gets access", "Could not connect to the Device: MTP error: permission denied"],
  ])("a Device that is %s gets its advice alone, and one attempt: only the user can cure it", async (_, failure, advice) => {
    const { fake } = installDevice();
    fake.fail("connect_device", failure);
    render(<App />);
    await settle();
    act(() => fake.emit("device:unreachable"));
    await wait(800);
    expect(fake.argsOf("connect_device")).toHaveLength(1);
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent(advice);
    // The Device answered with its reason: it is no unresponsive one.
    expect(screen.queryByText("Device is not responding")).toBeNull();
    expect(screen.getByText("Device detected")).toBeInTheDocument();
    expect(within(screen.getByRole("main")).getByRole("button", { name: "Connect" })).toBeEnabled();
    await wait(60_000);
    expect(fake.argsOf("connect_device")).toHaveLength(1);
    expect(screen.getByRole("alert")).toHaveTextContent(advice);
    // Freed meanwhile, the Device is announced again (by the probe or a replug) and connects.
    fake.reply("connect_device", { manufacturer: "samsung", model: "SM-S918B", serial_number: "R5CT", device_version: "1.0", can_move: true });
    act(() => fake.emit("device:connected", null));
    await wait(800);
    expect(fake.argsOf("connect_device")).toHaveLength(2);
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("tab", { name: /Internal storage/ })).toBeInTheDocument();
  });

  it("the last failure's text stays on screen while the next automatic attempt runs", async () => {
    const { fake } = installDevice();
    fake.fail("connect_device", "MTP error: device busy");
    render(<App />);
    await settle();
    await wait(800);
    expect(screen.getByRole("alert")).toHaveTextContent("Could not connect to the Device: MTP error: device busy");
    let answer: (value: unknown) => void = () => {};
    fake.handle("connect_device", () => new Promise((resolve) => (answer = resolve)));
    await wait(1600);
    expect(fake.argsOf("connect_device")).toHaveLength(2);
    expect(screen.getByRole("alert")).toHaveTextContent("Could not connect to the Device: MTP error: device busy");
    await act(async () => answer({ manufacturer: "x", model: "y", serial_number: "", device_version: "", can_move: false }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("stops once a connect succeeds; a failed storage listing keeps the Device information and stops too", async () => {
    const { fake } = installDevice();
    fake.fail("list_storages", "MTP error: operation timed out");
    render(<App />);
    await settle();
    await wait(800);
    expect(fake.argsOf("connect_device")).toHaveLength(1);
    expect(screen.getByRole("alert")).toHaveTextContent("Could not connect to the Device: MTP error: operation timed out");
    await wait(60_000);
    expect(fake.argsOf("connect_device")).toHaveLength(1);
  });
});

describe("a folder whose listing ends the session", () => {
  const failing = { name: "Failing", handle: 30, parent: 0, is_folder: true };
  const ioFailure = "MTP error: I/O error: stall";

  it.each(["inline", "riding", "after-reply", "shuffled"] as const)(
    "is not read again on its own after the reconnect; the other tabs are, and a retry costs one reconnect (events %s)",
    async (delivery) => {
      const device = installDevice([dcim, camera, failing]);
      const { fake } = device;
      fake.deliverEvents(delivery);
      fake.reply("cancel_transfer", null);
      const listWith = (args: CommandArgs<"walk_streaming">) => {
        const entries = device.children(args.parentHandle as number | null);
        const tabId = args.tabId as string;
        if (entries.length > 0) fake.emit("walk:chunk", { tab_id: tabId, entries, total: entries.length, done: false });
        return { total: entries.length, skipped: 0 };
      };
      // The native side ends the session on a transport failure and says so with the event.
      fake.handle("walk_streaming", (args) => {
        if (args.parentHandle !== failing.handle) return listWith(args);
        fake.emit("device:disconnected", null);
        throw ioFailure;
      });
      render(<App />);
      const user = await connectWithButton();
      await user.dblClick(await screen.findByText("DCIM"));
      expect(await screen.findByText("Camera")).toBeInTheDocument();
      // A second tab at the storage's root, then into the folder the Device cannot list.
      await user.click(within(screen.getByRole("navigation", { name: "Sidebar" })).getByText("Internal storage"));
      await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(2));
      await user.dblClick(await screen.findByText("Failing"));
      await act(() => fake.settled());
      expect(await screen.findByText(/The connection to the Device dropped while this folder was being read/)).toBeInTheDocument();
      expect(screen.getByText(new RegExp(`\\(${ioFailure}\\)`))).toBeInTheDocument();

      // The probe announces the Device again; the automatic connect reopens the other tab only.
      const walksOfFailing = () => fake.argsOf("walk_streaming").filter((args) => args.parentHandle === failing.handle).length;
      act(() => fake.emit("device:connected", null));
      await waitFor(() => expect(fake.argsOf("connect_device")).toHaveLength(2), { timeout: 3_000 });
      await user.click(screen.getAllByRole("tab")[0]);
      expect(await screen.findByText("Camera")).toBeInTheDocument();
      await user.click(screen.getAllByRole("tab")[1]);
      expect(screen.getByText("Couldn't read this folder")).toBeInTheDocument();
      expect(walksOfFailing()).toBe(1);

      // The user tries again: the folder is found by its name, fails once more and ends that session too,
      // and after the reconnect it waits again instead of looping.
      await user.click(screen.getByRole("button", { name: "Try again" }));
      await act(() => fake.settled());
      await waitFor(() => expect(walksOfFailing()).toBe(2));
      act(() => fake.emit("device:connected", null));
      await waitFor(() => expect(fake.argsOf("connect_device")).toHaveLength(3), { timeout: 3_000 });
      await act(() => fake.settled());
      await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
      expect(walksOfFailing()).toBe(2);
      expect(await screen.findByText(/The connection to the Device dropped while this folder was being read/)).toBeInTheDocument();
      await user.click(screen.getAllByRole("tab")[0]);
      expect(await screen.findByText("Camera")).toBeInTheDocument();
    },
  );
});

describe("Device events", () => {
  it("a departure marks every tab stale; a reconnect finds the folder again by its names", async () => {
    const device = installDevice([dcim, camera, photo]);
    render(<App />);
    const user = await connectWithButton();
    await screen.findByText("1 Object");
    await user.dblClick(await screen.findByText("DCIM"));
    await user.dblClick(await screen.findByText("Camera"));
    expect(await screen.findByText("a.jpg")).toBeInTheDocument();

    act(() => device.fake.emit("device:disconnected"));
    expect(await screen.findByText("This tab needs reopening")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reopen Camera" })).toBeDisabled();
    expect(logLines(device.fake)).toContain("warn Device stopped answering; the session is stale");

    // The Device comes back with new handles.
    device.objects = [
      { ...dcim, handle: 20 },
      { ...camera, handle: 21, parent: 20 },
      { ...photo, handle: 22, parent: 21 },
    ];
    act(() => device.fake.emit("device:connected", null));
    // The tabs stay as they are; the automatic connect reopens them.
    expect(await screen.findByText("a.jpg")).toBeInTheDocument();
    expect(device.fake.argsOf("walk").map((args) => args.parentHandle)).toEqual([null, 20]);
    expect(device.fake.argsOf("walk_streaming").at(-1)).toMatchObject({ parentHandle: 21 });
    expect(screen.getAllByRole("tab")).toHaveLength(1);
  });

  it("a taken interface shows its sentence; unreachable shows its screen until the next arrival", async () => {
    const { fake } = installDevice();
    fake.reply("list_devices", []);
    render(<App />);
    await screen.findByText("No Device connected");
    act(() => fake.emit("device:taken"));
    expect(await screen.findByRole("alert")).toHaveTextContent(/^Another program has taken the phone's USB connection\. Most often that is the desktop's own phone support: eject the phone in the file manager/);
    act(() => fake.emit("device:unreachable"));
    expect(await screen.findByText("Device is not responding")).toBeInTheDocument();
    act(() => fake.emit("device:connected", null));
    expect(await screen.findByText("Device detected")).toBeInTheDocument();
  });

  it("menu events switch the options, the log panel and the sidebar", async () => {
    const { fake } = installDevice();
    fake.reply("list_devices", []);
    render(<App />);
    await screen.findByText("No Device connected");
    act(() => fake.emit("log:show"));
    expect(await screen.findByRole("region", { name: "Log" })).toBeInTheDocument();
    act(() => fake.emit("log:show"));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Log" })).toBeNull());
    act(() => fake.emit("sidebar:toggle"));
    const toggle = await screen.findByRole("button", { name: "Show sidebar" });
    expect(within(toggle.closest("nav") ?? document.body).queryByText("Device")).toBeNull();
  });
});
