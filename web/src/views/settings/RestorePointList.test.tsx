import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { RestorePointList } from "./RestorePointList";

const dom = mountedRoot();

const render = (empty: boolean, ordered?: boolean) =>
  act(async () =>
    dom.root.render(
      <RestorePointList
        empty={empty}
        note="Nothing saved yet."
        noteTestId="points-empty"
        ordered={ordered}
        className={ordered ? "settings-list timeline" : undefined}
        testId="points"
      >
        <li>first</li>
        <li>second</li>
      </RestorePointList>,
    ),
  );

describe("RestorePointList", () => {
  it("shows only the note while there is no restore point", async () => {
    await render(true);
    const note = dom.container.querySelector("[data-testid=points-empty]");
    expect(note?.tagName).toBe("P");
    expect(note?.className).toBe("settings-note");
    expect(note?.textContent).toBe("Nothing saved yet.");
    expect(dom.container.querySelector("[data-testid=points]")).toBeNull();
    expect(dom.container.querySelectorAll("li")).toHaveLength(0);
  });

  it.each([
    [undefined, "UL", "settings-list"],
    [true, "OL", "settings-list timeline"],
  ])("lists the points (numbered: %s) without the note", async (ordered, tag, className) => {
    await render(false, ordered);
    const list = dom.container.querySelector("[data-testid=points]");
    expect(list?.tagName).toBe(tag);
    expect(list?.className).toBe(className);
    expect([...list!.querySelectorAll("li")].map((item) => item.textContent)).toEqual(["first", "second"]);
    expect(dom.container.querySelector("[data-testid=points-empty]")).toBeNull();
  });
});
