// Geometry of the Grid view's virtual grid (pixels, content coordinates).
import { gridColumnCount, type MarqueeBox } from "../lib/selection";

export const tileWidth = 148;
export const tileHeight = 166;
export const labelHeight = 38;
export const tileGap = 12;
export const gridPadding = 16;
export const rowPitch = tileHeight + tileGap;
const columnPitch = tileWidth + tileGap;

export function gridColumns(clientWidth: number): number {
  return gridColumnCount(clientWidth, tileWidth, tileGap);
}

export function gridWidth(columns: number): number {
  return columns * tileWidth + (columns - 1) * tileGap;
}

/** The grid's left edge: centred in the padded content box, never left of the padding. */
export function gridLeft(clientWidth: number, columns: number): number {
  return Math.max(0, (clientWidth - 2 * gridPadding - gridWidth(columns)) / 2) + gridPadding;
}

/** Indexes of the tiles a marquee box overlaps strictly, row by row, left to right. */
export function tilesInBox(box: MarqueeBox, clientWidth: number, columns: number, count: number): number[] {
  const left = gridLeft(clientWidth, columns);
  const firstRow = Math.max(0, Math.floor((box.top - gridPadding) / rowPitch));
  const lastRow = Math.floor((box.top + box.height - gridPadding) / rowPitch);
  const firstColumn = Math.max(0, Math.floor((box.left - left) / columnPitch));
  const lastColumn = Math.min(columns - 1, Math.floor((box.left + box.width - left) / columnPitch));
  const taken: number[] = [];
  for (let row = firstRow; row <= lastRow; row += 1) {
    for (let column = firstColumn; column <= lastColumn; column += 1) {
      const index = row * columns + column;
      if (index >= count) break;
      const x = left + column * columnPitch;
      const y = gridPadding + row * rowPitch;
      if (x < box.left + box.width && x + tileWidth > box.left && y < box.top + box.height && y + tileHeight > box.top) {
        taken.push(index);
      }
    }
  }
  return taken;
}
