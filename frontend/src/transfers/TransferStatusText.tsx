// TransferStatusText: a record's status label in small bold text, coloured by its tone.
//   props: record (TransferRecord)
import { mergeClassNames } from "../lib/classNames";
import { recordStatusLabel } from "./status";
import type { StatusTone, TransferRecord } from "./types";

const toneText: Record<StatusTone, string> = {
  danger: "text-destructive",
  accent: "text-accent-foreground",
  good: "text-good",
  quiet: "text-muted-foreground",
};

export interface TransferStatusTextProps {
  record: TransferRecord;
}

export function TransferStatusText({ record }: TransferStatusTextProps) {
  const { label, tone } = recordStatusLabel(record);
  const reason = record.status === "failed" ? record.reason : undefined;
  return (
    <>
      <span data-slot="transfer-status" data-tone={tone} className={mergeClassNames("shrink-0 text-[11px] font-semibold", toneText[tone])}>
        {label}
      </span>
      {reason && <FailureReason reason={reason} />}
    </>
  );
}

/** A failed record's reason beside its status, cut to fit; the whole text is its tooltip. */
export function FailureReason({ reason, className }: { reason: string; className?: string }) {
  return (
    <span data-slot="transfer-reason" title={reason} className={mergeClassNames("text-muted-foreground min-w-0 truncate text-[11px]", className)}>
      {reason}
    </span>
  );
}
