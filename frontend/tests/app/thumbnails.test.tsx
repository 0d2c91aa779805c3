import { act, renderHook } from "@testing-library/react";
import { installFakeBridge } from "../../src/bridge/fake";
import { thumbnailLimit, useThumbnails } from "../../src/hooks/use-thumbnails";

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
  const hook = renderHook(({ storage, busy }) => useThumbnails(storage, busy), {
    initialProps: { storage: 1 as number | null, busy: false },
  });
  const next = async (how: "answer" | "fail" = "answer") => {
    await act(async () => {
      for (let i = 0; i < 5 && pending.length === 0; i += 1) await Promise.resolve();
    });
    const fetch = pending.shift();
    if (!fetch) return undefined;
    await act(async () => (how === "answer" ? fetch.answer(`data:image/png;base64,${fetch.handle}`) : fetch.fail()));
    return fetch.handle;
  };
  return { fake, hook, next, pending };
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
