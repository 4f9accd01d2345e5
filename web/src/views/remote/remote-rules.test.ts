import { describe, expect, it } from "vitest";
import {
  capturedKey,
  displayCountText,
  shareStatusLabel,
  frameDelay,
  normaliseJoinField,
  pointerPercent,
  spatialLayout,
  wallInterval,
  wheelDelta,
} from "./remote-rules";

const plain = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };

describe("remote rules", () => {
  it.each([
    ["waiting", "waiting", "várakozik"],
    ["active", "active", "aktív"],
    ["denied", "denied", "elutasítva"],
    ["paused", "paused", "paused"],
  ])("names the share state %s in both languages", (status, english, hungarian) => {
    expect(shareStatusLabel(status, (_hu, en) => en)).toBe(english);
    expect(shareStatusLabel(status, (hu) => hu)).toBe(hungarian);
  });

  it.each([
    [0, "0 displays", "0 monitor"],
    [1, "1 display", "1 monitor"],
    [3, "3 displays", "3 monitor"],
  ])("words a count of %i in both languages", (count, english, hungarian) => {
    expect(displayCountText(count, (_hu, en) => en)).toBe(english);
    expect(displayCountText(count, (hu) => hu)).toBe(hungarian);
  });

  it("normalises the join field", () => {
    const cases: Array<[string, string]> = [
      ["  QV-REM:abc:123456789012 ", "QV-REM:abc:123456789012"],
      ["1234 5678 9012 345", "1234-5678-9012"],
      ["12-34", "1234"],
      ["12345", "1234-5"],
      ["abc", ""],
      // The start of an invitation typed by hand stays, so that the whole prefix can be typed.
      ["q", "q"],
      [" QV-r", "QV-r"],
      ["qv-rem", "qv-rem"],
      ["qx1", "1"],
    ];
    for (const [typed, shown] of cases) expect(normaliseJoinField(typed), typed).toBe(shown);
  });

  it("maps the pointer onto the fitted image", () => {
    // A 16:9 image in a square box is drawn 100 wide and 56.25 high, centred vertically.
    expect(pointerPercent(50, 50, { width: 100, height: 100 }, { width: 1600, height: 900 })).toEqual({ x: 50, y: 50 });
    expect(pointerPercent(0, 0, { width: 100, height: 100 }, { width: 1600, height: 900 })).toEqual({ x: 0, y: 0 });
    expect(pointerPercent(100, 100, { width: 100, height: 100 }, { width: 1600, height: 900 })).toEqual({
      x: 100,
      y: 100,
    });
    // A tall image in a wide box is drawn 50 wide from x = 75.
    expect(pointerPercent(100, 50, { width: 200, height: 100 }, { width: 100, height: 200 })).toEqual({ x: 50, y: 50 });
    expect(pointerPercent(60, 25, { width: 200, height: 100 }, { width: 100, height: 200 })).toEqual({ x: 0, y: 25 });
  });

  it("steps the wheel and the loops", () => {
    expect(wheelDelta(100)).toBe(-4);
    expect(wheelDelta(-1000)).toBe(12);
    expect(wheelDelta(5)).toBe(0);
    expect(wallInterval(4)).toBe(500);
    expect(wallInterval(1)).toBe(1000);
    expect(frameDelay(4, 10)).toBe(240);
    expect(frameDelay(4, 240)).toBe(60);
  });

  it("never waits longer than one frame, whatever the clock did during a cycle", () => {
    // A cycle timed across a clock set back an hour measures -3,600,000 ms: the stream must
    // not stand still for that hour.
    expect(frameDelay(4, -3_600_000)).toBe(250);
    expect(frameDelay(1, -1)).toBe(1000);
    expect(frameDelay(2, Number.NaN)).toBe(500);
    expect(frameDelay(2, 3_600_000)).toBe(60);
  });

  it("sends captured keys", () => {
    expect(capturedKey({ ...plain, key: "a" })).toEqual({ action: "text", text: "a" });
    expect(capturedKey({ ...plain, key: "Enter" })).toEqual({ action: "key", key: "Enter", modifiers: [] });
    expect(capturedKey({ ...plain, ctrlKey: true, key: "C" })).toEqual({
      action: "key",
      key: "c",
      modifiers: ["ctrl"],
    });
    expect(capturedKey({ ...plain, shiftKey: true, key: " " })).toEqual({
      action: "key",
      key: "Space",
      modifiers: ["shift"],
    });
  });
  it("lays the wall out by the displays' desktop positions", () => {
    const display = (index: number, x: number, y: number, width: number, height: number) => ({
      index,
      name: "",
      width,
      height,
      is_main: index === 1,
      x,
      y,
    });
    // A 1920x1080 main display with a 1280x1024 one to its left, 200 px lower.
    const layout = spatialLayout([display(1, 0, 0, 1920, 1080), display(2, -1280, 200, 1280, 1024)]);
    expect(layout.aspect).toBeCloseTo(3200 / 1224);
    expect(layout.tiles[0]).toEqual({ index: 1, left: 40, top: 0, width: 60, height: (1080 / 1224) * 100 });
    expect(layout.tiles[1].left).toBe(0);
    expect(layout.tiles[1].top).toBeCloseTo((200 / 1224) * 100);
    // Displays stacked one above the other clamp to 1.2; a row of four to 4.8.
    expect(spatialLayout([display(1, 0, 0, 800, 600), display(2, 0, 600, 800, 600)]).aspect).toBe(1.2);
    expect(spatialLayout([1, 2, 3, 4].map((i) => display(i, (i - 1) * 1920, 0, 1920, 1080))).aspect).toBe(4.8);
    // Without positions every display sits at the box's corner; a zero size counts as 1.
    const unplaced = spatialLayout([{ index: 1, name: "", width: 0, height: 0, is_main: true }]);
    expect(unplaced.tiles[0]).toEqual({ index: 1, left: 0, top: 0, width: 100, height: 100 });
    expect(spatialLayout([]).tiles).toEqual([]);
  });
});
