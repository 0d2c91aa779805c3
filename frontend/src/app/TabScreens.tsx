import { FolderOpen, RotateCw, TriangleAlert, Unplug } from "lucide-react";
import { Button } from "../components/ui/Button";
import { CutLabel, screenActionCap } from "../components/ui/CutLabel";
import { EmptyState } from "../components/ui/EmptyState";
import { useScreenFocus, type ScreenFocus } from "./use-screen-focus";

/** A tab whose handles are from an ended session: reopened by names once a session is open again. */
export function StaleTabScreen(props: { storage: string; folder: string; canReopen: boolean; onReopen: () => void } & ScreenFocus) {
  const { action, screen } = useScreenFocus(props);
  return (
    <EmptyState
      ref={screen}
      icon={<TriangleAlert />}
      title="This tab needs reopening"
      help={
        props.canReopen
          ? `The Device reconnected, so this folder's references expired. Reopening walks it again from ${props.storage}.`
          : "The session with the Device ended, so this folder's references expired. It reopens when the Device is connected again."
      }
      action={
        <Button ref={action} variant="default" className={screenActionCap} title={`Reopen ${props.folder}`} disabled={!props.canReopen} onClick={props.onReopen}>
          <RotateCw aria-hidden="true" />
          <CutLabel text={`Reopen ${props.folder}`} />
        </Button>
      }
    />
  );
}

/** A tab while the connection is held after a failure: nothing reconnects on its own, Connect is the way back. */
export function HeldTabScreen(props: { folder: string; loading: boolean; onConnect: () => void } & ScreenFocus) {
  const { folder, loading, onConnect } = props;
  const { action, screen } = useScreenFocus(props);
  return (
    <EmptyState
      ref={screen}
      icon={<Unplug />}
      title="The connection dropped"
      help={`It is not reconnected on its own, since that would only drop it again. Connect to read ${folder} again, or unplug the Device and plug it back in.`}
      action={
        <Button ref={action} variant="default" disabled={loading} onClick={onConnect}>
          Connect
        </Button>
      }
    />
  );
}

/** Above the Grid view while a thumbnail's read that ended a session keeps them off for the Device. */
export function ThumbnailsOffNote() {
  return (
    <p data-slot="thumbnails-note" className="text-muted-foreground border-b px-4 py-1 text-[11px]">
      Thumbnails are off for this Device, since reading one ended the connection; each file shows its kind. Connect, or plug
      the Device in again, to turn them back on.
    </p>
  );
}

const failedTitle = "Couldn't read this folder";

/** The tab's failure under the screen's title: a walk's text opens with the title's words, said once. */
function failedTabHelp(error: string): string {
  const lead = `${failedTitle}. `;
  return error.startsWith(lead) ? error.slice(lead.length) : error;
}

export function FailedTabScreen({ error, onRetry, ...focus }: { error: string; onRetry: () => void } & ScreenFocus) {
  const { action, screen } = useScreenFocus(focus);
  return (
    <EmptyState
      ref={screen}
      icon={<TriangleAlert />}
      title={failedTitle}
      help={failedTabHelp(error)}
      copyableHelp
      action={
        <Button ref={action} variant="outline" onClick={onRetry}>
          <RotateCw aria-hidden="true" />
          Try again
        </Button>
      }
    />
  );
}

export interface EmptyFolderScreenProps extends ScreenFocus {
  folder: string;
  /** The folder one level up: the previous step's name, the storage's name one level below the root; null at a root. */
  parent: string | null;
  search: string;
  hiddenCount: number;
  busy: boolean;
  onClearSearch: () => void;
  onUpload: () => void;
}

export function EmptyFolderScreen(props: EmptyFolderScreenProps) {
  const { folder, parent, search, hiddenCount, busy, onClearSearch, onUpload } = props;
  const { action, screen } = useScreenFocus(props);
  const searching = search.trim() !== "";
  let title = "This folder is empty";
  let help = parent !== null ? `Upload a file here, or go up to ${parent}.` : "Upload a file here to get started.";
  if (searching) {
    title = "No matches";
    help = `Nothing in ${folder} matches “${search}”. This searches the open folder only, not the folders inside it.`;
  } else if (hiddenCount > 0) {
    title = "Nothing visible here";
    help =
      hiddenCount === 1
        ? `${hiddenCount} hidden item is not shown. Turn on View → Show Hidden Files to see it.`
        : `${hiddenCount} hidden items are not shown. Turn on View → Show Hidden Files to see them.`;
  }
  return (
    <EmptyState
      ref={screen}
      icon={<FolderOpen />}
      title={title}
      help={help}
      action={
        searching ? (
          <Button ref={action} variant="outline" onClick={onClearSearch}>
            Clear the search
          </Button>
        ) : (
          <Button ref={action} variant="outline" className={screenActionCap} title={`Upload to ${folder}…`} disabled={busy} onClick={onUpload}>
            <CutLabel text={`Upload to ${folder}…`} />
          </Button>
        )
      }
    />
  );
}
