import { describe, expect, it } from "vitest";
import { stateNames, stateText } from "./state-names";

describe("stateNames", () => {
  it.each([
    ["queued", "Sorban áll", "Queued"],
    ["completed_with_errors", "Kész, hibákkal", "Completed with errors"],
    ["Unauthorized", "Nincs jogosultság", "Unauthorized"],
    ["local_llm", "Helyi LLM", "Local LLM"],
    // An agent action's approval request once decided.
    ["approved", "Jóváhagyva", "Approved"],
    ["rejected", "Elutasítva", "Rejected"],
    ["some_new_state", "Some new state", "Some new state"],
    ["", "", ""],
  ])("%s", (code, hu, en) => expect(stateNames(code)).toEqual([hu, en]));
  it("answers through the page's translation", () => {
    expect(stateText("running", (hu) => hu)).toBe("Fut");
    expect(stateText("running", (_hu, en) => en)).toBe("Running");
  });
});
