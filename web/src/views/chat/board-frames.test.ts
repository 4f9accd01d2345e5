import { describe, expect, it } from "vitest";
import { boardFrame, drawnElsewhere } from "./board-frames";

describe("whiteboard frames", () => {
  const mine = boardFrame("wb_stroke", { stroke: { points: [] } }).origin as string;

  it.each([
    ["this window's own echo", { peer: "Anna", origin: mine }, false],
    ["the same user's other window", { peer: "Anna", origin: "w-other" }, true],
    ["another user's window", { peer: "Béla", origin: "w-other" }, true],
    ["a peer sending no window, another user", { peer: "Béla" }, true],
    ["a peer sending no window, the same label", { peer: "Anna" }, false],
    ["an empty window is no window", { peer: "Anna", origin: "" }, false],
  ])("%s", (_name, frame, expected) => {
    expect(drawnElsewhere(frame, "Anna")).toBe(expected);
  });

  it("every frame this window sends names it", () => {
    expect(boardFrame("wb_clear")).toEqual({ type: "wb_clear", origin: mine });
    expect(boardFrame("wb_stroke", { stroke: 1 })).toMatchObject({ type: "wb_stroke", stroke: 1, origin: mine });
  });
});
