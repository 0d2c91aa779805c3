// The per-Object action buttons of a list row and a grid tile.
//
// Props: `entry` (the FileEntry acted on), `busy` (disables every button),
// `compact` (24-px buttons on a translucent card background, for grid tiles),
// `icons` (the buttons draw their icons: only while the actions show),
// `tabbable` (the buttons are Tab stops: in the row that holds the view's focus),
// `actions` (the view's handlers: `download`, `move`, `rename`, `remove`, each
// called with the entry).
// Files get Download and Move to the computer; every entry gets Rename and Delete.
import { Download, HardDriveDownload, Pencil, Trash2 } from "lucide-react";
import { memo } from "react";
import { Button } from "../components/ui/Button";
import { mergeClassNames } from "../lib/classNames";
import { COMPUTER } from "../lib/platform";
import type { EntryHandlers } from "./entry-handlers";
import type { FileEntry } from "./types";

export interface EntryActionsProps {
  entry: FileEntry;
  busy: boolean;
  compact?: boolean;
  icons: boolean;
  tabbable: boolean;
  actions: Pick<EntryHandlers, "download" | "move" | "rename" | "remove">;
}

// Shared elements: buttons that act on another entry keep their icons as they are.
const downloadIcon = <Download aria-hidden="true" />;
const moveIcon = <HardDriveDownload aria-hidden="true" />;
const renameIcon = <Pencil aria-hidden="true" />;
const deleteIcon = <Trash2 aria-hidden="true" />;

export const EntryActions = memo(function EntryActions({ entry, busy, compact = false, icons, tabbable, actions }: EntryActionsProps) {
  // The blur behind the buttons only where they show (a hovered or focused tile): each blur is a layer
  // of its own, and a grid holds many tiles whose actions are transparent.
  const look = compact ? "size-6 bg-card/90 group-hover:backdrop-blur-sm group-focus-within:backdrop-blur-sm" : undefined;
  const { name } = entry;
  const tabIndex = tabbable ? 0 : -1;
  return (
    <>
      {!entry.is_folder && (
        <>
          <Button variant="ghost" size="icon" className={look} tabIndex={tabIndex} disabled={busy} aria-label={`Download ${name}`} title="Download" onClick={() => actions.download(entry)}>
            {icons && downloadIcon}
          </Button>
          <Button
            variant="ghost"
            size="icon"
            className={look}
            tabIndex={tabIndex}
            disabled={busy}
            aria-label={`Move ${name} to the ${COMPUTER}`}
            title={`Move to the ${COMPUTER} (copies, verifies, then deletes from the Device)`}
            onClick={() => actions.move(entry)}
          >
            {icons && moveIcon}
          </Button>
        </>
      )}
      <Button variant="ghost" size="icon" className={look} tabIndex={tabIndex} disabled={busy} aria-label={`Rename ${name}`} title="Rename" onClick={() => actions.rename(entry)}>
        {icons && renameIcon}
      </Button>
      <Button
        variant="ghost"
        size="icon"
        className={mergeClassNames(look, "hover:text-destructive")}
        tabIndex={tabIndex}
        disabled={busy}
        aria-label={`Delete ${name}`}
        title="Delete"
        onClick={() => actions.remove(entry)}
      >
        {icons && deleteIcon}
      </Button>
    </>
  );
});
