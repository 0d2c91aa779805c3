// DirectionIcon: an arrow down to a line for a download, up from a line for an upload.
// Two shared elements: a row that shows another record of the same direction draws its icon again for nothing.
import { ArrowDownToLine, ArrowUpFromLine } from "lucide-react";
import type { ReactElement } from "react";
import type { TransferDirection } from "./types";

const icons: Record<TransferDirection, ReactElement> = {
  download: <ArrowDownToLine data-direction="download" role="img" aria-label="Download" className="text-muted-foreground size-3.5 shrink-0" />,
  upload: <ArrowUpFromLine data-direction="upload" role="img" aria-label="Upload" className="text-muted-foreground size-3.5 shrink-0" />,
};

export function DirectionIcon({ direction }: { direction: TransferDirection }) {
  return icons[direction];
}
