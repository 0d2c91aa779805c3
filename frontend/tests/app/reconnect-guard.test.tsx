// The one guard of the device flow: a session that ends by a transport failure before
// the user did anything in it is not reconnected on its own, whichever read ended it;
// its words stay on screen, and the user's Connect or a real replug is one new attempt.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, vi } from "vitest";
import { App } from "../../src/App";
import type { EventDelivery } from "../../src/bridge/fake";
import { installDevice, phone, type FakeDevice, type FakeObject } from "./fake-device";
import { connectFromMain } from "./press";

const deliveries: EventDelivery[] = ["inline", "riding", "after-reply", "shuffled"];
const ioFailure = "MTP error: I/O error";
const listing = { vendor_id: 1, product_id: 2, product: "Phone", serial: "R5CT", location_id: 7 };

describe("a storage list that ends the session right after the connect", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it.each(deliveries)("is not connected again by the probe's announcements; Connect and a replug are one attempt each (events %s)", async (delivery) => {
    const { fake } = installDevice();
    fake.deliverEvents(delivery);
    fake.handle("list_storages", () => {
      fake.emit("device:disconnected", { reason: ioFailure });
      throw ioFailure;
    });
    render(<App />);
    await wait(0);
    // The probe announces the answering Device every 3 s while no session is open.
    const probe = async (seconds: number) => {
      for (let t = 0; t < seconds; t += 3) {
        act(() => fake.emit("device:connected", null));
        await wait(3_000);
      }
    };
    await probe(21);
    expect(fake.argsOf("connect_device")).toHaveLength(1);
    const banner = screen.getByRole("alert");
    expect(banner).toHaveTextContent(`The connection to the Device dropped (${ioFailure}).`);
    expect(banner).toHaveTextContent("press Connect to try again");
    expect(banner.textContent?.trim().endsWith(":")).toBe(false);

    // The user's Connect: one attempt, which ends the same way and waits again.
    const connect = within(screen.getByRole("main")).getByRole("button", { name: "Connect" });
    expect(connect).toBeEnabled();
    act(() => connect.click());
    await probe(21);
    expect(fake.argsOf("connect_device")).toHaveLength(2);

    // A real replug (the hotplug watch's arrival, with the listing): one attempt again.
    act(() => fake.emit("device:connected", listing));
    await probe(21);
    expect(fake.argsOf("connect_device")).toHaveLength(3);
    expect(screen.getByRole("alert")).toHaveTextContent(`The connection to the Device dropped (${ioFailure}).`);
  });

  it("a session ended by a departure (no failure of its own) is connected again as before", async () => {
    const { fake } = installDevice();
    render(<App />);
    await wait(0);
    await wait(800);
    expect(fake.argsOf("connect_device")).toHaveLength(1);
    act(() => fake.emit("device:disconnected", listing));
    act(() => fake.emit("device:connected", listing));
    await wait(800);
    expect(fake.argsOf("connect_device")).toHaveLength(2);
  });
});

describe("thumbnails that end the session", () => {
  const folder = { name: "Videos", handle: 20, parent: 0, is_folder: true };
  const videos: FakeObject[] = [1, 2, 3].map((n) => ({ name: `VID_${n}.mp4`, handle: 20 + n, parent: folder.handle, size: 1000 }));
  const nameOf = (handle: number) => videos.find((video) => video.handle === handle)?.name;
  const note = /Thumbnails are off for this Device/;

  it.each(deliveries)(
    "switch the thumbnails off for the Device: one reconnect whatever the keys, none asked until the user's Connect (events %s)",
    async (delivery) => {
      const device = installDevice([folder, ...videos]);
      const { fake } = device;
      fake.deliverEvents(delivery);
      // Every video's thumbnail times out (a phone slow to make them) and ends the session;
      // what is asked after that finds no session, as on the native side.
      let session = false;
      let drops = 0;
      fake.handle("connect_device", () => {
        session = true;
        return phone;
      });
      fake.handle("thumbnail", (args) => {
        if (!session) throw "No device connected";
        session = false;
        drops += 1;
        const text = `MTP error: operation timed out (${nameOf(args.objectHandle)})`;
        fake.emit("device:disconnected", { reason: text });
        throw text;
      });
      render(<App />);
      const user = userEvent.setup({ delay: null });
      await connectFromMain(user);
      await user.dblClick(await screen.findByText("Videos"));
      await user.click(await screen.findByRole("button", { name: "Grid view" }));
      await waitFor(() => expect(drops).toBe(1));
      await act(() => fake.settled());
      // The probe announces the Device every 3 s while no session is open; the user keeps pressing keys all along.
      for (let i = 0; i < 4; i += 1) {
        if (!session) act(() => fake.emit("device:connected", null));
        await user.keyboard("{ArrowRight}{ArrowLeft}");
        await act(() => new Promise((resolve) => setTimeout(resolve, 1_000)));
      }
      await act(() => fake.settled());
      expect(fake.argsOf("connect_device")).toHaveLength(2);
      expect(drops).toBe(1);
      expect(fake.argsOf("thumbnail").map((args) => nameOf(args.objectHandle))).toEqual(["VID_1.mp4"]);
      // The reopened folder shows each file's kind and says why.
      expect(await screen.findByText("VID_2.mp4")).toBeInTheDocument();
      // The tiles' pictures have no alt text (the name is beside them), so they are found as elements.
      const pictures = () => screen.getByRole("main").querySelectorAll("img");
      expect(pictures()).toHaveLength(0);
      expect(screen.getByText(note)).toBeInTheDocument();

      // The fault goes, and the user's own Connect turns them back on: every missing
      // picture is asked again, the one whose read failed included.
      fake.handle("thumbnail", () => "data:image/png;base64,AAAA");
      await user.click(within(screen.getByRole("banner")).getByRole("button", { name: "Connect" }));
      // The two tiles in the test page's sight, the first the one whose read had failed.
      const askedSince = () => fake.argsOf("thumbnail").slice(1).map((args) => nameOf(args.objectHandle));
      await waitFor(() => expect(askedSince()).toEqual(["VID_1.mp4", "VID_2.mp4"]), { timeout: 5_000 });
      await waitFor(() => expect(pictures()).toHaveLength(2));
      expect(screen.queryByText(note)).toBeNull();
    },
    30_000,
  );
});

describe("a tab held after its listing ended the session", () => {
  const failing = { name: "Failing", handle: 30, parent: 0, is_folder: true };
  const ioFailure = "MTP error: I/O error: stall";
  const heldText = /The connection to the Device dropped while this folder was being read/;

  // Walks that list a folder in one chunk, except where `ends(parent)` holds: that read ends
  // the session by a transport failure.
  const walksEndingTheSession = (device: FakeDevice, ends: (parent: number | null | undefined) => boolean) =>
    device.fake.handle("walk_streaming", (args) => {
      if (!ends(args.parentHandle)) {
        const entries = device.children(args.parentHandle ?? null);
        device.fake.emit("walk:chunk", { tab_id: args.tabId, entries, total: entries.length, done: false });
        return { total: entries.length, skipped: 0 };
      }
      device.fake.emit("device:disconnected", { reason: ioFailure });
      throw ioFailure;
    });

  it("offers no Upload or New folder, refuses a drop, and keeps its own text through a reconnect and a replug", async () => {
    const device = installDevice([failing]);
    const { fake } = device;
    walksEndingTheSession(device, (parent) => parent === failing.handle);
    render(<App />);
    const user = userEvent.setup({ delay: null });
    await connectFromMain(user);
    await user.dblClick(await screen.findByText("Failing"));
    await act(() => fake.settled());
    expect(await screen.findByText(heldText)).toBeInTheDocument();
    // The user had opened it: the probe's announcement brings one reconnect.
    act(() => fake.emit("device:connected", null));
    await waitFor(() => expect(fake.argsOf("connect_device")).toHaveLength(2), { timeout: 3_000 });
    await waitFor(() => expect(screen.getByRole("button", { name: "Upload to Failing…" })).toBeDisabled());
    expect(screen.getByRole("button", { name: "New folder" })).toBeDisabled();
    expect(screen.getByText(heldText)).toBeInTheDocument();

    // A drop uploads nothing into the folder that cannot be read.
    act(() => fake.drop(["/home/u/a.txt"]));
    await act(() => fake.settled());
    expect(fake.argsOf("upload")).toEqual([]);
    expect(fake.argsOf("local_dirs")).toEqual([]);
    expect(screen.getByRole("alert")).toHaveTextContent("Failing could not be read, so nothing was uploaded into it.");
    expect(screen.getByText(heldText)).toBeInTheDocument();

    // An unplug and a replug: the tab still shows its own failure, not the generic "needs reopening".
    act(() => fake.emit("device:disconnected", listing));
    act(() => fake.emit("device:connected", listing));
    await waitFor(() => expect(fake.argsOf("connect_device")).toHaveLength(3), { timeout: 3_000 });
    await act(() => fake.settled());
    expect(screen.getByText(heldText)).toBeInTheDocument();
    expect(screen.queryByText("This tab needs reopening")).toBeNull();
    expect(fake.argsOf("walk_streaming").filter((args) => args.parentHandle === failing.handle)).toHaveLength(1);
  }, 20_000);

  it("says it was read again when the read that failed was the reconnect's own reopen", async () => {
    const other = { name: "Other", handle: 31, parent: 0, is_folder: true };
    const device = installDevice([failing, other]);
    const { fake } = device;
    let broken = false;
    walksEndingTheSession(device, (parent) => broken && parent === failing.handle);
    render(<App />);
    const user = userEvent.setup({ delay: null });
    await connectFromMain(user);
    await user.dblClick(await screen.findByText("Failing"));
    await act(() => fake.settled());
    expect(screen.queryByText(heldText)).toBeNull();

    // The folder turns unreadable; a replug's connect reads it again, and that read ends the session.
    broken = true;
    act(() => fake.emit("device:disconnected", listing));
    act(() => fake.emit("device:connected", listing));
    await waitFor(() => expect(fake.argsOf("walk_streaming").filter((args) => args.parentHandle === failing.handle)).toHaveLength(2), {
      timeout: 3_000,
    });
    await act(() => fake.settled());
    expect(await screen.findByText(/being read again after the Device reconnected, so it was not read once more/)).toBeInTheDocument();
    expect(screen.queryByText(/so it was not read again when the Device reconnected/)).toBeNull();
  }, 20_000);
});
