// The arithmetic of a windowed list whose rows all have one height: which rows to put in the
// page for a scroll position, and where to scroll so that a row comes into view.

export interface RowWindow {
  /** first and last row index put in the page (inclusive); `last` < `first` when there is none */
  first: number;
  last: number;
}

/** The rows that meet the viewport (`top`, `height` in pixels), with `overscan` more on each
 *  side. A viewport of no height (not laid out yet) still shows its first row and the overscan. */
export function rowWindow(count: number, rowHeight: number, top: number, height: number, overscan: number): RowWindow {
  if (count <= 0 || rowHeight <= 0) return { first: 0, last: -1 };
  const lastIndex = count - 1;
  const start = Math.min(lastIndex, Math.max(0, Math.floor(top / rowHeight)));
  const end = Math.min(lastIndex, Math.max(start, Math.ceil((top + height) / rowHeight) - 1));
  return { first: Math.max(0, start - overscan), last: Math.min(lastIndex, end + overscan) };
}

/** The scroll position that shows row `index` with the least movement: unchanged when the row is
 *  already wholly in view, its top at the viewport's top when it lies above, its bottom at the
 *  viewport's bottom when it lies below; always within the list. */
export function scrollForRow(index: number, count: number, rowHeight: number, top: number, height: number): number {
  const start = index * rowHeight;
  const end = start + rowHeight;
  const furthest = Math.max(0, count * rowHeight - height);
  let wanted = top;
  if (end >= top + height) wanted = end - height;
  else if (start <= top) wanted = start;
  return Math.min(furthest, Math.max(0, wanted));
}
