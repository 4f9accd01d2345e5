import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { OrgRow } from "./OrgRow";

const dom = mountedRoot();

describe("OrgRow", () => {
  it("shows the name, the known facts, the further details and the buttons in that order", () => {
    act(() =>
      dom.root.render(
        <OrgRow
          testId="row"
          id="c1"
          title="Acme"
          facts={["Supplier", "", null, "12345678"]}
          details={<span className="counts">3 people</span>}
        >
          <button type="button">Edit</button>
        </OrgRow>,
      ),
    );
    const row = dom.container.querySelector<HTMLElement>("[data-testid=row]")!;
    expect(row.dataset.id).toBe("c1");
    const text = row.querySelector(".og-card-text")!;
    expect([...text.children].map((child) => child.textContent)).toEqual(["Acme", "Supplier · 12345678", "3 people"]);
    expect(text.children[1].className).toBe("fc-muted");
    expect(row.lastElementChild!.textContent).toBe("Edit");
  });

  it.each([
    ["—", "—"],
    [undefined, ""],
  ])("shows the fallback %j when no fact is known", (fallback, shown) => {
    act(() =>
      dom.root.render(
        <OrgRow testId="row" id="c2" title="Blank" facts={["", null]} factsFallback={fallback}>
          {null}
        </OrgRow>,
      ),
    );
    expect(dom.container.querySelector(".og-card-text .fc-muted")!.textContent).toBe(shown);
  });
});
