// Texts that sum up a finished run: the panel's line and the log line.
import { formatBytes, formatDuration, formatSpeed } from "../lib/format";
import { plural } from "./paths";
import type { RunSummary } from "./types";

function averageSpeed(summary: RunSummary): string {
  return formatSpeed(summary.bytes / summary.seconds);
}

/** The panel's "{files} {file|files} · {bytes} in {duration}", with the average from 0.5 s on. */
export function runSummaryText(summary: RunSummary): string {
  const base = `${summary.files} ${plural(summary.files, "file", "files")} · ${formatBytes(summary.bytes)} in ${formatDuration(summary.seconds)}`;
  return summary.seconds >= 0.5 ? `${base} · ${averageSpeed(summary)} average` : base;
}

/** The log's "moved {files} {file|files}, {bytes} in {duration}", with the average whenever the run took time. */
export function runSummaryLogLine(summary: RunSummary): string {
  const base = `moved ${summary.files} ${plural(summary.files, "file", "files")}, ${formatBytes(summary.bytes)} in ${formatDuration(summary.seconds)}`;
  return summary.seconds > 0 ? `${base}, ${averageSpeed(summary)} average` : base;
}

export function runSummaryTooltip(summary: RunSummary): string {
  return summary.verified
    ? "Average across the whole run, including reading every file back to verify it."
    : "Average across the whole run, including the time between files.";
}
