// An upload's failure as the user reads it. The native side describes a failed MTP upload
// by its phase, the parent folder's handle and the storage's id, and a refused one by its
// free-space figures in bytes: the log keeps those words, the record and the banner say
// what happened instead.
import { formatBytes } from "../lib/format";

/**
 * What the page knows of the file that failed; its size only when the native side said it, and
 * the name on the Device under which part of it may stand when a folder run's report said so;
 * and the name of a file the run finished whose check the failure cut off.
 */
export interface UploadedFileFacts {
  name?: string;
  bytes?: number;
  partLeft?: string;
  unchecked?: string;
}

// "MTP upload error: {library's text} (phase: {…}, parent: {…}, storage: {…})"
const mtpUpload = /MTP upload error: (.*) \(phase: [^()]*, parent: [^()]*, storage: [^()]*\)/;
// "storage has {free} bytes free, need {need} for {name}", after "Invalid path: "
const freeSpace = /(?:Invalid path: )?storage has (\d+) bytes free, need (\d+) for (.+)$/;

function noRoom(name: string | undefined, needs: number | undefined, free?: number): string {
  const file = name ?? "the file";
  const size = needs !== undefined && needs > 0 ? ` (${formatBytes(needs)})` : "";
  const left = free !== undefined ? `; ${formatBytes(free)} is free` : "";
  return `The Device's storage is full: there was no room for ${file}${size}${left}.`;
}

/** A file refused because a folder holds its name: no file replaces a folder, so nothing is asked. */
export function folderHoldsNameWords(name: string): string {
  return `${name} already exists in this folder`;
}

/** What the user can do about a part of the file the Device may still hold. */
export function partLeftWords(name: string): string {
  return `The Upload was cut short and may have left part of ${name} on the Device: check it there, or delete it and upload it again.`;
}

/** A file whose bytes all reached the Device under its name before the run ended, unchecked. */
export function uncheckedWords(name: string): string {
  return `${name} is on the Device, but it could not be checked.`;
}

/** The failure `text` of an upload in words for the user; texts without the native side's internals stand as they came. */
export function uploadFailureWords(text: string, facts: UploadedFileFacts = {}): string {
  const words = failureWords(text, facts);
  const left = facts.partLeft === undefined ? words : `${words} ${partLeftWords(facts.partLeft)}`;
  if (facts.unchecked === undefined) return left;
  // The native side's own texts end without a stop: the sentence after them needs one.
  return `${/[.!?]$/.test(left) ? left : `${left}.`} ${uncheckedWords(facts.unchecked)}`;
}

function failureWords(text: string, facts: UploadedFileFacts): string {
  const space = freeSpace.exec(text);
  if (space) {
    const [whole, free, need, name] = space;
    return text.slice(0, space.index) + noRoom(facts.name ?? name, Number(need), Number(free)) + text.slice(space.index + whole.length);
  }
  const upload = mtpUpload.exec(text);
  if (!upload) return text;
  const library = upload[1];
  const words = /storage full/i.test(library)
    ? noRoom(facts.name, facts.bytes)
    : `The Device did not take ${facts.name ?? "the file"}: ${library}.`;
  const after = text.slice(upload.index + upload[0].length).replace(/^\.\s*/, " ").trimEnd();
  return (text.slice(0, upload.index) + words + after).trim();
}
