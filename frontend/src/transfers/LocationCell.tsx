// LocationCell: a table cell, at most 22 characters wide, holding the location
// label as a text button, cut in its middle so the last folder's name shows, the
// whole label in the tooltip. Device locations open a folder tab, local ones are
// shown in the file manager.
//   props: label (text), className (the column's width), tabbable, onOpen ()
import { memo } from "react";
import { cutInMiddle } from "../lib/format";
import { FILE_MANAGER } from "../lib/platform";

const shownChars = 22;

export interface LocationCellProps {
  label: string;
  className: string;
  /** the button is a Tab stop: in the row that holds the table's keyboard focus */
  tabbable: boolean;
  onOpen: () => void;
}

// Memoised: the table keeps a row's handlers while the row shows other records.
export const LocationCell = memo(function LocationCell({ label, className, tabbable, onOpen }: LocationCellProps) {
  const tip = label.startsWith("Device:") ? "Open this folder on the Device in a new tab" : `Show in ${FILE_MANAGER}`;
  return (
    <div data-slot="location-cell" role="cell" className={`${className} px-3`}>
      <button
        type="button"
        title={`${label}\n${tip}`}
        className="text-muted-foreground hover:text-foreground block max-w-[22ch] truncate text-left hover:underline"
        tabIndex={tabbable ? 0 : -1}
        onClick={onOpen}
      >
        {cutInMiddle(label, shownChars)}
      </button>
    </div>
  );
});
