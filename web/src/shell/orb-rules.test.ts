import { describe, expect, it } from "vitest";
import { orbTopClearOf } from "./orb-rules";

describe("the orb kept clear of a bar at the bottom of the view", () => {
  it.each([
    // [case, docked top, orb height, bar top, top drawn]
    ["no bar shown", 658, 140, null, 658],
    ["well above the bar", 500, 94, 757, 500],
    ["its heads would reach over the bar", 658, 140, 757, 609],
    ["docked as low as a drag goes", 666, 94, 757, 655],
    ["a bar so high the orb would reach the header", 300, 280, 320, 56],
  ])("%s", (_case, top, height, barTop, drawn) => {
    expect(orbTopClearOf(top, height, barTop)).toBe(drawn);
  });
});
