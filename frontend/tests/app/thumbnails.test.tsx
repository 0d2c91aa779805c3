import { act, renderHook } from "@testing-library/react";
import { installFakeBridge } from "../../src/bridge/fake";
import type { FileEntry } from "../../src/bridge";
import { thumbnailLimit, useThumbnailPlace, useThumbnails } from "../../src/hooks/use-thumbnails";
import { appendEntries } from "../../src/lib/lineage";
import { newFolderTab } from "../../src/tabs/tabs";

function setup() {
  const fake = installFakeBridge();
  const pending: { handle: number; answer: (value: string) => void; fail: () => void }[] = [];
  fake.handle(
    "thumbnail",
    (args) =>
      new Promise((resolve, reject) => {
        pending.push({ handle: args.objectHandle as number, answer: resolve, fail: () => reject("MTP error: not found") });
      }),
  );
  // Frames come when the test draws them.
  const frames: (() => void)[] = [];
  const frame = () => {
    for (const flush of frames.splice(0)) flush();
  };
  const hook = renderHook(({ storage, busy }) => useThumbnails(storage, busy, undefined, undefined, false, (flush) => frames.push(flush)), {
    initialProps: { storage: 1 as number | null, busy: false },
  });
  const next = async (how: "answer" | "fail" = "answer") => {
    await act(async () => {
      for (let i = 0; i < 5 && pending.length === 0; i += 1) {
        frame();
        await Promise.resolve();
      }
    });
    const fetch = pending.shift();
    if (!fetch) return undefined;
    await act(async () => (how === "answer" ? fetch.answer(`data:image/png;base64,${fetch.handle}`) : fetch.fail()));
    return fetch.handle;
  };
  return { fake, hook, next, pending, frames };
}

it("fetches one at a time in the requested order; the same handles again fetch nothing new", async () => {
  const { fake, hook, next } = setup();
  act(() => hook.result.current.request([1, 2]));
  expect(await next()).toBe(1);
  expect(await next()).toBe(2);
  expect(hook.result.current.thumbnails).toEqual({ 1: "data:image/png;base64,1", 2: "data:image/png;base64,2" });
  act(() => hook.result.current.request([1, 2]));
  expect(await next()).toBeUndefined();
  expect(fake.argsOf("thumbnail")).toEqual([
    { storageId: 1, objectHandle: 1 },
    { storageId: 1, objectHandle: 2 },
  ]);
});

it("after an answer the next fetch waits for the next frame and takes what is in sight then", async () => {
  const { fake, hook, next, pending, frames } = setup();
  // Asked at once when nothing is in hand.
  const settle = () =>
    act(async () => {
      for (let i = 0; i < 5; i += 1) await Promise.resolve();
    });
  act(() => hook.result.current.request([1, 2, 3]));
  await settle();
  expect(frames).toHaveLength(0);
  expect(pending.map((fetch) => fetch.handle)).toEqual([1]);
  await act(async () => pending.shift()!.fail());
  await settle();
  expect(pending).toHaveLength(0);
  expect(frames).toHaveLength(1);
  // A fast scroll: 2 left sight before its turn came.
  act(() => hook.result.current.request([3, 4]));
  expect(await next()).toBe(3);
  expect(await next()).toBe(4);
  expect(fake.argsOf("thumbnail").map((args) => args.objectHandle)).toEqual([1, 3, 4]);
});

it("a failed handle is not asked again until the listing changes", async () => {
  const { fake, hook, next } = setup();
  act(() => hook.result.current.request([7]));
  expect(await next("fail")).toBe(7);
  act(() => hook.result.current.request([7]));
  expect(await next()).toBeUndefined();
  act(() => hook.result.current.clear());
  act(() => hook.result.current.request([7]));
  expect(await next()).toBe(7);
  expect(fake.argsOf("thumbnail")).toHaveLength(2);
});

it("the 301st thumbnail evicts the first one fetched in the same update", async () => {
  const { hook, next } = setup();
  const handles = Array.from({ length: thumbnailLimit + 1 }, (_, i) => i + 1);
  act(() => hook.result.current.request(handles));
  for (let i = 0; i < thumbnailLimit; i += 1) await next();
  expect(Object.keys(hook.result.current.thumbnails)).toHaveLength(thumbnailLimit);
  expect(hook.result.current.thumbnails[1]).toBeDefined();
  expect(await next()).toBe(thumbnailLimit + 1);
  expect(Object.keys(hook.result.current.thumbnails)).toHaveLength(thumbnailLimit);
  expect(hook.result.current.thumbnails[1]).toBeUndefined();
  expect(hook.result.current.thumbnails[thumbnailLimit + 1]).toBeDefined();
});

it("busy lets the fetch in hand land, then pauses until it clears", async () => {
  const { hook, next, pending } = setup();
  act(() => hook.result.current.request([1, 2]));
  await act(async () => Promise.resolve());
  hook.rerender({ storage: 1, busy: true });
  expect(await next()).toBe(1);
  expect(hook.result.current.thumbnails[1]).toBeDefined();
  await act(async () => Promise.resolve());
  expect(pending).toHaveLength(0);
  hook.rerender({ storage: 1, busy: false });
  expect(await next()).toBe(2);
});

it("an answer for an earlier listing is dropped", async () => {
  const { hook, next } = setup();
  act(() => hook.result.current.request([1]));
  await act(async () => Promise.resolve());
  act(() => hook.result.current.clear());
  expect(await next()).toBe(1);
  expect(hook.result.current.thumbnails).toEqual({});
});

it("the names of a listing that streams in are read once each, and only when a thumbnail asks", () => {
  let reads = 0;
  let handle = 0;
  // Entries that count the readings of their names.
  const entry = (): FileEntry => {
    const name = `IMG_${(handle += 1)}.jpg`;
    return {
      handle,
      size: 1,
      is_folder: false,
      parent: 0,
      get name() {
        reads += 1;
        return name;
      },
    };
  };
  const chunk = () => Array.from({ length: 40 }, entry);
  const tab = newFolderTab(1, [{ handle: 9, name: "DCIM" }]);
  let entries: FileEntry[] = [];
  const hook = renderHook(({ listing }) => useThumbnailPlace(tab, listing), { initialProps: { listing: entries } });
  // A listing of 4,000 streams in while no thumbnail asks: nothing is read.
  for (let step = 0; step < 100; step += 1) {
    entries = appendEntries(entries, chunk());
    hook.rerender({ listing: entries });
  }
  expect(reads).toBe(0);
  // A thumbnail asks at every step of the next 4,000: each name is read once.
  for (let step = 0; step < 100; step += 1) {
    entries = appendEntries(entries, chunk());
    hook.rerender({ listing: entries });
    expect(hook.result.current.nameOf(handle)).toBe(`IMG_${handle}.jpg`);
  }
  expect(hook.result.current.nameOf(1)).toBe("IMG_1.jpg");
  expect(reads).toBe(8000);
  // The folder read again: only its own Objects have names.
  const again = appendEntries([], chunk());
  hook.rerender({ listing: again });
  expect(hook.result.current.nameOf(1)).toBeUndefined();
  expect(hook.result.current.nameOf(handle)).toBe(`IMG_${handle}.jpg`);
});
