// LocationCell: a table cell, at most 22 characters wide, holding the location
// label as a text button. Device locations open a folder tab, local ones are
// shown in the file manager.
//   props: label (text), onOpen ()
import { FILE_MANAGER } from "../lib/platform";

export interface LocationCellProps {
  label: string;
  onOpen: () => void;
}

export function LocationCell({ label, onOpen }: LocationCellProps) {
  const tip = label.startsWith("Device:") ? "Open this folder on the Device in a new tab" : `Show in ${FILE_MANAGER}`;
  return (
    <td data-slot="location-cell" className="max-w-[22ch] px-3 py-1">
      <button
        type="button"
        title={tip}
        className="text-muted-foreground hover:text-foreground block max-w-[22ch] truncate text-left hover:underline"
        onClick={onOpen}
      >
        {label}
      </button>
    </td>
  );
}
