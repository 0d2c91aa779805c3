// What a scroll step of the Transfers table draws again: the records coming into sight mostly share
// their second and their folders with those that left, and those cells stay as they are, while the
// location buttons of a reused row act on the record it shows now.
import { fireEvent, render } from "@testing-library/react";
import * as format from "../../src/lib/format";
import * as status from "../../src/transfers/status";
import { TransfersTable } from "../../src/transfers/TransfersTable";
import { tableRecord } from "./table-records";

vi.mock("../../src/lib/format", async (original) => {
  const actual = await original<typeof format>();
  return { ...actual, cutInMiddle: vi.fn(actual.cutInMiddle) };
});
vi.mock("../../src/transfers/status", async (original) => {
  const actual = await original<typeof status>();
  return { ...actual, formatClockTime: vi.fn(actual.formatClockTime) };
});

const startedAt = 1_700_000_000_000;
// One second for all, and a Device folder of its own for each.
const record = (id: number) => tableRecord(id, { startedAt, devicePath: [{ handle: id, name: "Camera" }] });

function table(onOpenDevice = vi.fn(), onRevealLocal = vi.fn()) {
  const records = Array.from({ length: 2_000 }, (_, i) => record(i + 1));
  const { container } = render(
    <TransfersTable
      records={records}
      filter="completed"
      onOpenDevice={onOpenDevice}
      deviceSession={0}
      onRevealLocal={onRevealLocal}
      sortKey="time"
      sortDir="desc"
      onSort={vi.fn()}
    />,
  );
  const scroller = container.querySelector<HTMLElement>("[data-slot=transfers-table] .overflow-auto")!;
  return {
    container,
    scrollTo(top: number) {
      scroller.scrollTop = top;
      fireEvent.scroll(scroller);
    },
  };
}

describe("a Transfers table scroll step", () => {
  let height: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    height = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(300);
  });
  afterEach(() => height.mockRestore());

  it("formats no time and cuts no location the rows coming into sight share with those that left", () => {
    const { scrollTo } = table();
    scrollTo(33 + 500 * 30);
    vi.mocked(format.cutInMiddle).mockClear();
    vi.mocked(status.formatClockTime).mockClear();
    // 240 px: eight records come into sight, each with the same second and the same folders.
    scrollTo(33 + 508 * 30);
    expect(vi.mocked(format.cutInMiddle)).not.toHaveBeenCalled();
    expect(vi.mocked(status.formatClockTime)).not.toHaveBeenCalled();
  });

  it("the location buttons of a reused row open the record it shows now", () => {
    const onOpenDevice = vi.fn();
    const onRevealLocal = vi.fn();
    const { container, scrollTo } = table(onOpenDevice, onRevealLocal);
    const row = container.querySelector<HTMLElement>('[data-record="2000"]')!;
    scrollTo(33 + 1_000 * 30);
    const shown = Number(row.getAttribute("data-record"));
    expect(shown).not.toBe(2000);
    const [from, to] = row.querySelectorAll<HTMLElement>("[data-slot=location-cell] button");
    fireEvent.click(from);
    fireEvent.click(to);
    expect(onOpenDevice.mock.calls).toEqual([[7, [{ handle: shown, name: "Camera" }], false]]);
    expect(onRevealLocal.mock.calls).toEqual([[`/home/u/file${shown}.jpg`]]);
  });
});
