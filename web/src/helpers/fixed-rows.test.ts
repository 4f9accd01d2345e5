import { describe, expect, it } from "vitest";
import { rowWindow, scrollForRow } from "./fixed-rows";

describe("the rows a windowed list draws", () => {
  it.each([
    // count, row height, top, viewport height, overscan, first, last
    [0, 24, 0, 480, 16, 0, -1],
    [5, 0, 0, 480, 16, 0, -1],
    [1000, 24, 0, 0, 16, 0, 16], // not laid out yet: the first row and the overscan
    [1000, 24, 0, 480, 0, 0, 19], // 20 rows fill 480 px exactly
    [1000, 24, 0, 481, 0, 0, 20], // a pixel more shows part of the 21st
    [1000, 24, 12, 480, 0, 0, 20], // half of the first row scrolled away
    [1000, 24, 2400, 480, 16, 84, 135],
    [1000, 24, 24_000 - 480, 480, 16, 964, 999], // the end: the overscan stops at the last row
    [10, 24, 0, 480, 16, 0, 9], // fewer rows than the viewport holds
    [10, 24, 5000, 480, 2, 7, 9], // a stale scroll past a list that shrank still draws its end
  ])("%i rows of %i px at %i in %i px (overscan %i) draw %i..%i", (count, h, top, height, overscan, first, last) => {
    expect(rowWindow(count, h, top, height, overscan)).toEqual({ first, last });
  });
});

describe("scrolling a row into view", () => {
  it.each([
    // index, count, row height, top, viewport height, scroll to
    [5, 100, 20, 0, 200, 0], // in view: no movement
    [9, 100, 20, 0, 200, 0], // the last whole row in view
    [10, 100, 20, 0, 200, 20], // just below: its bottom at the viewport's bottom
    [50, 100, 20, 0, 200, 820],
    [3, 100, 20, 400, 200, 60], // above: its top at the viewport's top
    [20, 100, 20, 400, 200, 400], // the first row in view, wholly
    [99, 100, 20, 0, 200, 1800], // the last row, within the list
    [0, 100, 20, 300, 200, 0],
    [4, 5, 20, 0, 200, 0], // a list shorter than the viewport never scrolls
    [7, 100, 20, 0, 0, 160], // no viewport yet: the row's bottom edge
  ])("row %i of %i (%i px) from %i in %i px scrolls to %i", (index, count, h, top, height, wanted) => {
    expect(scrollForRow(index, count, h, top, height)).toBe(wanted);
  });
});
