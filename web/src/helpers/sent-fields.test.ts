import { describe, expect, it } from "vitest";
import { clearedIfSent } from "./sent-fields";

describe("clearedIfSent", () => {
  const members = ["a", "b"];
  it.each([
    ["a text still as sent", "Plan the release", "Plan the release", ""],
    ["a text typed on while it was sent", "Plan the release", "Write the tests", "Write the tests"],
    ["a list still the one sent", members, members, []],
    ["a list changed meanwhile, even to equal items", members, ["a", "b"], ["a", "b"]],
  ])("%s", (_, sent, current, expected) => {
    expect(clearedIfSent<unknown>(sent, Array.isArray(sent) ? [] : "")(current)).toEqual(expected);
  });
});
