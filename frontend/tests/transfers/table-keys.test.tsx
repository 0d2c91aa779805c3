// The Transfers table walked by keyboard: one Tab stop whose row is the record last focused (or the first
// in sight), the keys that move it and bring its row into sight although only the rows in sight are drawn,
// and the focused row's location buttons after it in the tab order.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SortableTable } from "./sortable-table";
import { tableRecord } from "./table-records";

const count = 2_000;
const rowHeight = 30;
const viewport = 300;
// Newest first: the record at row `index` is record `count - index`.
const idAt = (index: number) => String(count - index);

// Built once: the table is handed the same records on every draw, as the page's store hands them.
const records = Array.from({ length: count }, (_, i) => tableRecord(i + 1, { name: `file${String(i + 1).padStart(4, "0")}.jpg` }));

function Table() {
  return (
    <>
      <button type="button">before</button>
      <SortableTable records={records} />
      <button type="button">after</button>
    </>
  );
}

let height: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(viewport);
});
afterEach(() => height.mockRestore());

function table() {
  const { container } = render(<Table />);
  const scroller = container.querySelector<HTMLElement>("[data-slot=transfers-table] .overflow-auto")!;
  return {
    scroller,
    scrollTo(top: number) {
      scroller.scrollTop = top;
      fireEvent.scroll(scroller);
    },
    /** The id of the record whose row holds the page focus, or null. */
    focusedRecord: () => (document.activeElement as HTMLElement | null)?.closest<HTMLElement>("[data-record]")?.dataset.record ?? null,
    /** The focused row stands wholly in sight (the header is not laid out here, so it covers nothing). */
    inSight() {
      const row = document.activeElement as HTMLElement;
      const index = Number(row.getAttribute("aria-rowindex")) - 2;
      return index * rowHeight >= scroller.scrollTop && (index + 1) * rowHeight <= scroller.scrollTop + viewport;
    },
  };
}

/** Tabs from the button before the table to the first stop after the six header buttons. */
async function tabIntoRows() {
  act(() => screen.getByRole("button", { name: "before" }).focus());
  for (let press = 0; press < 7; press += 1) await userEvent.tab();
}

describe("the Transfers table by keyboard", () => {
  it("is one Tab stop: its first row in sight, then that row's From and To, then past the table, and back", async () => {
    const view = table();
    await tabIntoRows();
    expect(view.focusedRecord()).toBe(idAt(0));
    expect(document.activeElement).toHaveAttribute("role", "row");
    await userEvent.tab();
    expect(document.activeElement).toHaveAttribute("title", expect.stringMatching(/^Device: Camera\n/));
    await userEvent.tab();
    expect(document.activeElement).toHaveAttribute("title", expect.stringMatching(/^\/home\/u\n/));
    expect(view.focusedRecord()).toBe(idAt(0));
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "after" }));
    await userEvent.tab({ shift: true });
    await userEvent.tab({ shift: true });
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toHaveAttribute("data-record", idAt(0));
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Result" }));
    // Nothing else of the rows drawn is in the tab order.
    const stops = [...document.querySelectorAll<HTMLElement>("[data-slot=transfers-table] [tabindex]")].filter((element) => element.tabIndex >= 0);
    expect(stops.map((element) => element.closest("[data-record]")?.getAttribute("data-record"))).toEqual([idAt(0), idAt(0), idAt(0)]);
  });

  it("enters at the first row wholly in sight of a table scrolled by the pointer", async () => {
    const view = table();
    view.scrollTo(500 * rowHeight + 10);
    await tabIntoRows();
    expect(view.focusedRecord()).toBe(idAt(501));
    expect(view.inSight()).toBe(true);
  });

  it.each([
    ["ArrowDown", 0, 1],
    ["ArrowUp", 0, 0],
    ["PageDown", 0, 9],
    ["End", 0, count - 1],
    ["ArrowDown", count - 1, count - 1],
    ["ArrowUp", count - 1, count - 2],
    ["PageUp", count - 1, count - 10],
    ["Home", count - 1, 0],
  ])("%s from row %i focuses row %i and brings it into sight", async (key, from, to) => {
    const view = table();
    await tabIntoRows();
    if (from !== 0) {
      await userEvent.keyboard("{End}");
      await waitFor(() => expect(view.focusedRecord()).toBe(idAt(count - 1)));
    }
    await userEvent.keyboard(`{${key}}`);
    // The row is focused once drawn, in the next frame.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(view.focusedRecord()).toBe(idAt(to));
    expect(document.activeElement).toHaveAttribute("role", "row");
    expect(view.inSight()).toBe(true);
    // The row focused is the table's one stop, and its buttons follow it.
    await userEvent.tab();
    expect(view.focusedRecord()).toBe(idAt(to));
    expect(document.activeElement?.tagName).toBe("BUTTON");
  });

  it("keys from a row's button move on from that row; Left, Right and modified keys are left alone", async () => {
    const view = table();
    await tabIntoRows();
    await userEvent.keyboard("{ArrowDown}{ArrowDown}");
    await waitFor(() => expect(view.focusedRecord()).toBe(idAt(2)));
    await userEvent.tab();
    await userEvent.keyboard("{ArrowLeft}{ArrowRight}{Control>}{ArrowDown}{/Control}");
    expect(document.activeElement?.tagName).toBe("BUTTON");
    await userEvent.keyboard("{ArrowDown}");
    await waitFor(() => expect(document.activeElement).toHaveAttribute("data-record", idAt(3)));
  });

  it("the row last focused stays the stop while it is drawn; scrolled out of the drawn rows, the first in sight is", async () => {
    const view = table();
    await tabIntoRows();
    await userEvent.keyboard("{PageDown}");
    await waitFor(() => expect(view.focusedRecord()).toBe(idAt(9)));
    // Scrolled by the pointer a few rows on: the focused row is still drawn, and Tab brings it back into sight.
    view.scrollTo(15 * rowHeight);
    await tabIntoRows();
    expect(view.focusedRecord()).toBe(idAt(9));
    expect(view.inSight()).toBe(true);
    view.scrollTo(800 * rowHeight);
    await tabIntoRows();
    expect(view.focusedRecord()).toBe(idAt(800));
    // The keys go on from the row that took the focus.
    await userEvent.keyboard("{ArrowDown}");
    await waitFor(() => expect(view.focusedRecord()).toBe(idAt(801)));
  });

  it("a row clicked becomes the focused one", async () => {
    const view = table();
    const row = document.querySelector<HTMLElement>(`[data-record="${idAt(4)}"]`)!;
    await userEvent.click(row.querySelector('[role="cell"]')!);
    expect(view.focusedRecord()).toBe(idAt(4));
    await userEvent.keyboard("{ArrowDown}");
    await waitFor(() => expect(view.focusedRecord()).toBe(idAt(5)));
  });

  it("the focus stays with its record when the table is sorted anew, and the keys go on from its new place", async () => {
    const view = table();
    await tabIntoRows();
    await userEvent.keyboard("{ArrowDown}{ArrowDown}");
    await waitFor(() => expect(view.focusedRecord()).toBe(idAt(2)));
    // By name, ascending: record 1998 is row 1997, far out of the rows drawn.
    fireEvent.click(screen.getByRole("button", { name: "Name" }));
    await userEvent.keyboard("{ArrowUp}");
    await waitFor(() => expect(view.focusedRecord()).toBe("1997"));
    expect(view.inSight()).toBe(true);
  });
});
