import { describe, expect, it, vi } from "vitest";
import { firstPageQuery, firstPageThenWhole, pageRows } from "./list-page";

describe("pageRows", () => {
  it.each([
    [{ items: [1, 2], total: 9, offset: 0, limit: 2 }, [1, 2]],
    [
      [3, 4],
      [3, 4],
    ],
    [{ items: "no" }, null],
    [null, null],
    ["text", null],
  ])("%j gives %j", (answer, rows) => {
    expect(pageRows(answer)).toEqual(rows);
  });
});

describe("firstPageThenWhole", () => {
  it("shows the first page, then answers the whole list", async () => {
    const order: string[] = [];
    const shown: number[][] = [];
    const whole = await firstPageThenWhole<number>(
      async () => {
        order.push("page");
        return { items: [1, 2], total: 4, offset: 0, limit: 2 };
      },
      (rows) => {
        order.push("show");
        shown.push(rows);
      },
      () => false,
      async () => {
        order.push("whole");
        return [1, 2, 3, 4];
      },
    );
    expect(order).toEqual(["page", "show", "whole"]);
    expect(shown).toEqual([[1, 2]]);
    expect(whole).toEqual([1, 2, 3, 4]);
  });

  it("asks for no page once the whole list was shown", async () => {
    const readPage = vi.fn(async () => ({ items: [1] }));
    const show = vi.fn();
    await firstPageThenWhole<number>(
      readPage,
      show,
      () => true,
      async () => [1, 2],
    );
    expect(readPage).not.toHaveBeenCalled();
    expect(show).not.toHaveBeenCalled();
  });

  it("does not draw a page over a whole list that arrived meanwhile", async () => {
    let whole = false;
    const show = vi.fn();
    await firstPageThenWhole<number>(
      async () => {
        whole = true; // another load drew the whole list while this page was on its way
        return { items: [1] };
      },
      show,
      () => whole,
      async () => [1, 2],
    );
    expect(show).not.toHaveBeenCalled();
  });

  it("passes over a failed page and still reads the whole list", async () => {
    const show = vi.fn();
    const whole = await firstPageThenWhole<number>(
      async () => {
        throw new Error("refused");
      },
      show,
      () => false,
      async () => [5],
    );
    expect(show).not.toHaveBeenCalled();
    expect(whole).toEqual([5]);
  });

  it("asks for the first rows from the start", () => {
    expect(firstPageQuery()).toEqual({ offset: 0, limit: 24 });
    expect(firstPageQuery(10)).toEqual({ offset: 0, limit: 10 });
  });
});
