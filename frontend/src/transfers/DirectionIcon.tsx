// DirectionIcon: an arrow down to a line for a download, up from a line for an upload.
import { ArrowDownToLine, ArrowUpFromLine } from "lucide-react";
import type { TransferDirection } from "./types";

export function DirectionIcon({ direction }: { direction: TransferDirection }) {
  const Icon = direction === "download" ? ArrowDownToLine : ArrowUpFromLine;
  return <Icon data-direction={direction} role="img" aria-label={direction === "download" ? "Download" : "Upload"} className="text-muted-foreground size-3.5 shrink-0" />;
}
