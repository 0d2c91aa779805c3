import { describe, expect, it } from "vitest";
import { fitListColumns } from "../../src/views/list-fit";
import { defaultListColumns, type ListColumns } from "../../src/views/types";

// The checkbox and actions columns: 36 + 112.
const fixed = 148;
const columns = (name: number, kind = true, size = true): ListColumns => ({ kind, size, widths: { name, kind: 90, size: 110 } });

describe("fitListColumns", () => {
  it.each<[string, ListColumns, number, ListColumns]>([
    ["not measured yet: as chosen", defaultListColumns, 0, defaultListColumns],
    ["room for all: as chosen", defaultListColumns, 1000, defaultListColumns],
    ["a little short: the Name gives way, the rest stay", columns(360), 700, columns(352)],
    ["at the window's least main column: Kind and Size go, the Name takes the room", columns(360), 420, columns(272, false, false)],
    ["Kind alone goes where that leaves the Name its floor", columns(360), 540, columns(282, false, true)],
    ["Kind hidden by the user: Size goes before the Name drops below its floor", columns(360, false, true), 420, columns(272, false, false)],
    ["a Name the user narrowed keeps its width and its columns", columns(150), 420, columns(150, false, true)],
    ["never narrower than its least", columns(360), 200, columns(120, false, false)],
    ["a Name widened past its first width keeps it: the view scrolls sideways", columns(700), 900, columns(700)],
  ])("%s", (_, chosen, width, drawn) => {
    expect(fitListColumns(chosen, width, fixed)).toEqual(drawn);
  });
});
