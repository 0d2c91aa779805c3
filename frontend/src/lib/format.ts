import type { FileEntry } from "../bridge";

const units = ["B", "KB", "MB", "GB", "TB"];

/** One decimal, a value exactly halfway rounded up (toFixed would round 0.25 down). */
function oneDecimal(value: number): string {
  return (Math.round(value * 10) / 10).toFixed(1);
}

export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || n <= 0) return "0 B";
  let k = 0;
  while (k < units.length - 1 && 1024 ** (k + 1) <= n) k += 1;
  let shown = oneDecimal(n / 1024 ** k);
  // A value that rounds up to 1024 of its unit reads as 1.0 of the next ("1.0 MB", not "1024.0 KB").
  if (Number(shown) >= 1024 && k < units.length - 1) {
    k += 1;
    shown = oneDecimal(n / 1024 ** k);
  }
  return `${shown} ${units[k]}`;
}

export function formatSpeed(bps: number): string {
  if (!Number.isFinite(bps) || bps <= 0) return "";
  return `${formatBytes(bps)}/s`;
}

export function percentOf(done: number, total: number): number {
  if (!Number.isFinite(total) || total <= 0) return 100;
  const share = (done / total) * 100;
  if (Number.isNaN(share)) return 0;
  return Math.min(100, Math.max(0, share));
}

export function secondsLeft(done: number, total: number, speed: number): number | null {
  if (!(speed > 0) || !(total > 0) || !(done < total)) return null;
  const left = Math.ceil((total - done) / speed);
  return Number.isFinite(left) ? left : null;
}

export function formatDuration(s: number): string {
  if (!Number.isFinite(s) || s <= 0) return "0s";
  const r = Math.floor(s + 0.5);
  const hours = Math.floor(r / 3600);
  const minutes = Math.floor((r % 3600) / 60);
  const seconds = r % 60;
  if (hours > 0) return `${hours}h ${minutes}m`;
  if (minutes > 0) return `${minutes}m ${seconds}s`;
  return `${seconds}s`;
}

export function sanitizeFilename(name: string): string {
  const replaced = name.replace(/[\\/:*?"<>|]/g, "_");
  if (replaced === "") return "_";
  if (/^\.+$/.test(replaced)) return "_".repeat(replaced.length);
  return replaced;
}

export function fileExtension(name: string): string {
  const p = name.lastIndexOf(".");
  if (p <= 0 || p === name.length - 1) return "";
  return name.slice(p + 1).toLowerCase();
}

export function nameMatches(name: string, query: string): boolean {
  if (query === "") return true;
  return name.toLocaleLowerCase().includes(query.toLocaleLowerCase());
}

export function filterBySearch(entries: FileEntry[], text: string): FileEntry[] {
  const query = text.trim();
  if (query === "") return entries;
  return entries.filter((entry) => nameMatches(entry.name, query));
}

/**
 * The text cut in its middle to at most `max` characters ("DCIM/Cam…/IMG_1234.jpg"),
 * so both the start of a path and its last name stay readable.
 */
export function cutInMiddle(text: string, max: number): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  if (max <= 1) return "…".slice(0, Math.max(0, max));
  const kept = max - 1;
  const tail = Math.floor(kept / 2);
  return `${chars.slice(0, kept - tail).join("")}…${chars.slice(chars.length - tail).join("")}`;
}
