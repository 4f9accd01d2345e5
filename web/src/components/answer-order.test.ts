import { describe, expect, it } from "vitest";
import { answerOrder } from "./answer-order";

describe("the order of answers", () => {
  it("takes only the newest request's answer as newest, whatever order the answers come in", () => {
    const ask = answerOrder();
    const first = ask();
    const second = ask();
    expect(second.newest()).toBe(true);
    expect(first.newest()).toBe(false);
    const third = ask();
    expect(second.newest()).toBe(false);
    expect(third.newest()).toBe(true);
  });

  it.each([
    ["in order", [0, 1, 2], [true, true, true]],
    ["the newest first", [2, 0, 1], [true, false, false]],
    ["the middle one last", [0, 2, 1], [true, true, false]],
  ])("shows an answer unless a later one is shown: %s", (_case, arrivals, shown) => {
    const ask = answerOrder();
    const requests = [ask(), ask(), ask()];
    expect(arrivals.map((index) => requests[index].show())).toEqual(shown);
  });

  it("keeps each order apart", () => {
    const a = answerOrder();
    const b = answerOrder();
    const fromA = a();
    b();
    expect(fromA.newest()).toBe(true);
  });
});
