import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "../../src/App";
import { installDevice, logLines, type FakeObject } from "./fake-device";
import { connectFromMain, pressWhenEnabled } from "./press";

const many = (count: number, parent = 0, from = 100): FakeObject[] =>
  Array.from({ length: count }, (_, i) => ({ name: `file${i}.txt`, handle: from + i, parent, size: 1 }));

async function connect() {
  const user = userEvent.setup({ delay: null });
  await connectFromMain(user);
  await screen.findByRole("tab", { name: /Internal storage/ });
  return user;
}

it("a folder of 95 Objects fills in from chunks of 40, 40 and 15 and ends idle with the skipped count", async () => {
  const device = installDevice(many(95));
  device.skipped.set(0, 2);
  const sizes: number[] = [];
  device.fake.handle("walk_streaming", (args) => {
    const entries = device.children(null);
    for (let i = 0; i < entries.length; i += 40) {
      const part = entries.slice(i, i + 40);
      sizes.push(part.length);
      device.fake.emit("walk:chunk", { tab_id: args.tabId, entries: part, total: 95, done: false });
    }
    device.fake.emit("walk:chunk", { tab_id: args.tabId, entries: [], total: 95, done: true });
    // A chunk for another tab changes nothing here.
    device.fake.emit("walk:chunk", { tab_id: "tab-999", entries: entries.slice(0, 3), total: 3, done: false });
    return { total: 95, skipped: 2 };
  });
  render(<App />);
  await connect();
  expect(await screen.findByText("95 Objects · 95.0 B")).toBeInTheDocument();
  expect(screen.getByText("2 Objects the Device would not describe")).toBeInTheDocument();
  expect(sizes).toEqual([40, 40, 15]);
  expect(logLines(device.fake)).toContain("info opened folder (95 items, 2 the Device would not describe)");
});

it("a walk that fails after some chunks leaves the tab failed with no entries, and Try again walks it again", async () => {
  const device = installDevice(many(3));
  render(<App />);
  device.fake.handle("walk_streaming", (args) => {
    device.fake.emit("walk:chunk", { tab_id: args.tabId, entries: device.children(null), total: 3, done: false });
    device.fake.emit("walk:chunk", { tab_id: args.tabId, entries: [], total: 0, done: true });
    throw "MTP error: operation timed out";
  });
  const user = await connect();
  expect(await screen.findByText("Couldn't read this folder")).toBeInTheDocument();
  // The title is said once: the failure under it goes on from there.
  expect(screen.getByText("The Device may have locked, so unlock it and try again. (MTP error: operation timed out)")).toBeInTheDocument();
  expect(screen.getAllByText(/Couldn't read this folder/)).toHaveLength(1);
  device.fake.reply("walk_streaming", { total: 0, skipped: 0 });
  await user.click(screen.getByRole("button", { name: "Try again" }));
  expect(await screen.findByText("This folder is empty")).toBeInTheDocument();
});

it("a walk still running when the Device leaves keeps the tab stale, and its late chunks change nothing", async () => {
  const device = installDevice(many(2));
  let finish: () => void = () => {};
  render(<App />);
  device.fake.handle(
    "walk_streaming",
    (args) =>
      new Promise((_, reject) => {
        finish = () => {
          device.fake.emit("walk:chunk", { tab_id: args.tabId, entries: device.children(null), total: 2, done: false });
          reject("MTP error: device disconnected");
        };
      }),
  );
  await connect();
  act(() => device.fake.emit("device:disconnected"));
  expect(await screen.findByText("This tab needs reopening")).toBeInTheDocument();
  await act(async () => finish());
  expect(screen.getByText("This tab needs reopening")).toBeInTheDocument();
  expect(screen.queryByText("Couldn't read this folder")).toBeNull();
});

describe("reopening by names", () => {
  const tree = (cameraName: string): FakeObject[] => [
    { name: "DCIM", handle: 10, parent: 0, is_folder: true },
    { name: "DCIM", handle: 13, parent: 0, is_folder: true },
    { name: cameraName, handle: 11, parent: 10, is_folder: true },
    { name: "a.jpg", handle: 12, parent: 11 },
  ];

  // A scan finds the Device again; Connect lists the storages and reopens every folder tab.
  async function reconnect(user: ReturnType<typeof userEvent.setup>) {
    await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Scan" }));
    await pressWhenEnabled(user, () => within(screen.getByRole("banner")).getByRole("button", { name: "Connect" }));
  }

  async function openCameraThenDrop(device: ReturnType<typeof installDevice>) {
    render(<App />);
    const user = await connect();
    await user.dblClick((await screen.findAllByText("DCIM"))[0]);
    await user.dblClick(await screen.findByText("Camera"));
    await screen.findByText("a.jpg");
    act(() => device.fake.emit("device:disconnected"));
    await screen.findByText("This tab needs reopening");
    return user;
  }

  it.each([
    ["the same names", "Camera", 0, "Camera", "a.jpg"],
    ["Camera renamed", "Photos", 0, "DCIM", "Photos"],
    ["Camera named in another case", "camera", 0, "DCIM", "camera"],
  ])("with %s the tab goes to the deepest folder found", async (_, cameraName, skipped, title, shown) => {
    const device = installDevice(tree("Camera"));
    const user = await openCameraThenDrop(device);
    device.objects = tree(cameraName);
    device.skipped.set(10, skipped);
    await reconnect(user);
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(screen.getByRole("tab", { selected: true })).toHaveTextContent(title);
    // The first of two folders with one name is taken.
    expect(device.fake.argsOf("walk")[0]).toEqual({ storageId: 65537, parentHandle: null });
    expect(device.fake.argsOf("walk")[1]).toEqual({ storageId: 65537, parentHandle: 10 });
  });

  it("fails when the folder is missing where the Device left Objects out", async () => {
    const device = installDevice(tree("Camera"));
    const user = await openCameraThenDrop(device);
    device.objects = tree("Other");
    device.skipped.set(10, 3);
    await reconnect(user);
    expect(
      await screen.findByText(
        "Couldn't reopen this folder: Error: the Device would not describe 3 Object(s) here, and Camera was not among the ones it did",
      ),
    ).toBeInTheDocument();
  });
});

it("navigation: up one folder walks the parent, closing the last tab leaves the no-folder screen", async () => {
  const device = installDevice([{ name: "DCIM", handle: 10, parent: 0, is_folder: true }, ...many(1, 10)]);
  render(<App />);
  const user = await connect();
  await user.dblClick(await screen.findByText("DCIM"));
  expect(await screen.findByText("file0.txt")).toBeInTheDocument();
  await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Up one folder" }));
  await waitFor(() => expect(device.fake.argsOf("walk_streaming").at(-1)).toMatchObject({ parentHandle: null }));
  expect(await screen.findByText("DCIM")).toBeInTheDocument();
  await user.click(screen.getByRole("button", { name: "Close Internal storage" }));
  expect(await screen.findByText("No folder open")).toBeInTheDocument();
  await pressWhenEnabled(user, () => screen.getByRole("button", { name: "Open Internal storage" }));
  expect(await screen.findByRole("tab", { name: /Internal storage/ })).toBeInTheDocument();
});

it("a chunk of an earlier walk that arrives after the tab's next walk began is not taken into the new listing", async () => {
  const device = installDevice([
    { name: "DCIM", handle: 10, parent: 0, is_folder: true },
    ...["old0.txt", "old1.txt", "old2.txt"].map((name, i) => ({ name, handle: 100 + i, parent: 0, size: 1 })),
    ...many(2, 10, 200),
  ]);
  // The root's walk answers at once and its chunks come late: the page must not rely on their order.
  const late: Array<() => void> = [];
  device.fake.handle("walk_streaming", (args) => {
    const parent = (args.parentHandle as number | null) ?? null;
    const entries = device.children(parent);
    const send = () => {
      device.fake.emit("walk:chunk", { tab_id: args.tabId, entries, total: entries.length, done: false });
      device.fake.emit("walk:chunk", { tab_id: args.tabId, entries: [], total: entries.length, done: true });
    };
    if (parent === null && late.length === 0) {
      late.push(send);
      // What the root holds, so the tab can be opened into DCIM.
      device.fake.emit("walk:chunk", { tab_id: args.tabId, entries: entries.slice(0, 1), total: entries.length, done: false });
    } else send();
    return { total: entries.length, skipped: 0 };
  });
  render(<App />);
  const user = await connect();
  await user.dblClick(await screen.findByText("DCIM"));
  expect(await screen.findByText("2 Objects · 2.0 B")).toBeInTheDocument();
  await act(async () => late[0]());
  // The page takes chunks in on its frames: give it a few.
  await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
  expect(screen.getByText("2 Objects · 2.0 B")).toBeInTheDocument();
  expect(screen.queryByText(/^old\d\.txt$/)).toBeNull();
  expect([...document.querySelectorAll("[role=row][data-handle]")].map((row) => row.getAttribute("data-handle"))).toEqual(["200", "201"]);
});

describe("a large folder", () => {
  // Names in reverse, so the sorted view differs from the listing order.
  const large = (count: number): FakeObject[] =>
    Array.from({ length: count }, (_, i) => ({ name: `IMG_${count - i}.jpg`, handle: 100 + i, parent: 0, size: 1 }));

  it.each([
    ["in chunks of 40", 40],
    ["in one burst of chunks of 2,000", 2000],
  ])("streamed %s, twice over, is shown whole, once each and sorted", async (_, size) => {
    const device = installDevice(large(9_000));
    device.fake.handle("walk_streaming", (args) => {
      const entries = device.children(null);
      for (let round = 0; round < 2; round += 1) {
        for (let i = 0; i < entries.length; i += size) {
          device.fake.emit("walk:chunk", { tab_id: args.tabId, entries: entries.slice(i, i + size), total: entries.length, done: false });
        }
      }
      device.fake.emit("walk:chunk", { tab_id: args.tabId, entries: [], total: entries.length, done: true });
      return { total: entries.length, skipped: 0 };
    });
    render(<App />);
    await connect();
    expect(await screen.findByText("9000 Objects · 8.8 KB")).toBeInTheDocument();
    const rows = [...document.querySelectorAll("[role=row][data-handle]")].map((row) => row.textContent ?? "");
    expect(rows[0]).toMatch(/^IMG_1\.jpg/);
    expect(rows[1]).toMatch(/^IMG_2\.jpg/);
    expect(logLines(device.fake)).toContain("info opened folder (9000 items)");
  });

});
