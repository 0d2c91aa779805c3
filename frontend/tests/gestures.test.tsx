import { act, fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { installFakeBridge } from "../src/bridge/fake";
import { useDragOutGesture } from "../src/hooks/use-drag-out-gesture";
import { useMarquee } from "../src/hooks/use-marquee";
import type { MarqueeBox } from "../src/lib/selection";
import { ColumnsView } from "../src/views/ColumnsView";
import { GridView } from "../src/views/GridView";
import { ListView } from "../src/views/ListView";
import { defaultListColumns } from "../src/views/types";
import { entryCallbacks, file } from "./views/fixtures";

function Marquee({ onBox }: { onBox: (box: MarqueeBox, additive: boolean) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const { begin } = useMarquee(ref, onBox);
  return (
    <div ref={ref} data-testid="area" onPointerDown={begin}>
      <button>inside</button>
    </div>
  );
}

const onWindow = (type: string, init: PointerEventInit = {}) =>
  act(() => {
    window.dispatchEvent(new MouseEvent(type, { bubbles: true, ...init }));
  });

describe("useMarquee", () => {
  it("reports boxes from 6 px on, with the additive flag, and stops at pointer-up", () => {
    const onBox = vi.fn();
    const { getByTestId } = render(<Marquee onBox={onBox} />);
    fireEvent.pointerDown(getByTestId("area"), { button: 0, clientX: 10, clientY: 10, ctrlKey: true });
    onWindow("pointermove", { clientX: 13, clientY: 14 });
    expect(onBox).not.toHaveBeenCalled();
    onWindow("pointermove", { clientX: 4, clientY: 30 });
    expect(onBox).toHaveBeenLastCalledWith({ top: 10, left: 4, width: 6, height: 20 }, true);
    onWindow("pointerup", {});
    onWindow("pointermove", { clientX: 50, clientY: 50 });
    expect(onBox).toHaveBeenCalledTimes(1);
  });

  it("ignores other buttons and presses on controls, and unmounting removes its listeners", () => {
    const onBox = vi.fn();
    const { getByTestId, getByRole, unmount } = render(<Marquee onBox={onBox} />);
    fireEvent.pointerDown(getByTestId("area"), { button: 2, clientX: 0, clientY: 0 });
    fireEvent.pointerDown(getByRole("button"), { button: 0, clientX: 0, clientY: 0 });
    onWindow("pointermove", { clientX: 40, clientY: 40 });
    expect(onBox).not.toHaveBeenCalled();
    fireEvent.pointerDown(getByTestId("area"), { button: 0, clientX: 0, clientY: 0 });
    unmount();
    onWindow("pointermove", { clientX: 40, clientY: 40 });
    expect(onBox).not.toHaveBeenCalled();
  });
});

function Rows({ onDragOut }: { onDragOut?: (name: string) => void }) {
  const handlersFor = useDragOutGesture(onDragOut);
  return (
    <div data-testid="row" {...handlersFor("photo.jpg")}>
      <input aria-label="name" />
    </div>
  );
}

describe("useDragOutGesture", () => {
  it("starts once after 6 px of travel and resets the cursor", () => {
    const onDragOut = vi.fn();
    const { getByTestId } = render(<Rows onDragOut={onDragOut} />);
    const row = getByTestId("row");
    fireEvent.pointerDown(row, { button: 0, clientX: 0, clientY: 0, pointerId: 1 });
    expect(row.style.cursor).toBe("grabbing");
    fireEvent.pointerMove(row, { clientX: 3, clientY: 4 });
    expect(onDragOut).not.toHaveBeenCalled();
    fireEvent.pointerMove(row, { clientX: 6, clientY: 0 });
    fireEvent.pointerMove(row, { clientX: 30, clientY: 0 });
    expect(onDragOut).toHaveBeenCalledTimes(1);
    expect(onDragOut).toHaveBeenCalledWith("photo.jpg");
    expect(row.style.cursor).toBe("");
  });

  it("a release before the threshold, a secondary button or a control start nothing", () => {
    const onDragOut = vi.fn();
    const { getByTestId, getByRole } = render(<Rows onDragOut={onDragOut} />);
    const row = getByTestId("row");
    fireEvent.pointerDown(row, { button: 0, clientX: 0, clientY: 0 });
    fireEvent.pointerUp(row);
    fireEvent.pointerMove(row, { clientX: 40, clientY: 0 });
    fireEvent.pointerDown(row, { button: 2, clientX: 0, clientY: 0 });
    fireEvent.pointerMove(row, { clientX: 40, clientY: 0 });
    fireEvent.pointerDown(getByRole("textbox"), { button: 0, clientX: 0, clientY: 0 });
    fireEvent.pointerMove(row, { clientX: 40, clientY: 0 });
    expect(onDragOut).not.toHaveBeenCalled();
  });

  it("without a callback the items get no handlers", () => {
    const { getByTestId } = render(<Rows />);
    fireEvent.pointerDown(getByTestId("row"), { button: 0 });
    expect(getByTestId("row").style.cursor).toBe("");
  });
});

describe("the folder views and the web view's own drags", () => {
  const entries = [file(1, "a.jpg")];
  const selected = new Set([1]);
  const callbacks = () => ({ ...entryCallbacks(), onDragOut: vi.fn() });
  beforeEach(() => {
    installFakeBridge();
  });

  // After a first drag-out the web view took the next press on a selected row's icon as a drag
  // of its own, which took the pointer from the drag-out: the drag-out failed.
  it.each([
    [
      "List",
      () => (
        <ListView
          files={entries}
          sortKey="name"
          sortDir="asc"
          busy={false}
          selected={selected}
          folderSizes={{}}
          columns={defaultListColumns}
          moveTarget={null}
          label="Camera"
          onColumnsChange={vi.fn()}
          onSort={vi.fn()}
          onToggleAll={vi.fn()}
          onMeasureFolder={vi.fn()}
          {...callbacks()}
        />
      ),
    ],
    ["Grid", () => <GridView files={entries} busy={false} selected={selected} thumbnails={{}} moveTarget={null} label="Camera" onRequestThumbnails={vi.fn()} {...callbacks()} />],
    [
      "Columns",
      () => (
        <ColumnsView
          storageId={65537}
          storageName="Internal"
          path={[]}
          entries={entries}
          loading={false}
          showHidden={false}
          selected={selected}
          moveTarget={null}
          onOpenAt={vi.fn()}
          onSelect={vi.fn()}
          onDragOut={vi.fn()}
        />
      ),
    ],
  ])("the %s view refuses a drag the web view would begin on an entry", (_name, view) => {
    const { container } = render(view());
    const entry = container.querySelector<HTMLElement>('[data-handle="1"]');
    expect(entry).not.toBeNull();
    const icon = entry!.querySelector("svg") ?? entry!;
    // fireEvent gives false when a handler cancelled the event.
    expect(fireEvent.dragStart(icon)).toBe(false);
  });
});
