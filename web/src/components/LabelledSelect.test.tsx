import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { LabelledSelect } from "./LabelledSelect";

const dom = mountedRoot();
const modes = ["copy", "move"] as const;

function Chooser() {
  const [mode, setMode] = useState<"copy" | "move">("copy");
  return (
    <>
      <LabelledSelect
        label="Mode"
        labelClassName="row"
        testId="mode"
        title="How to transfer"
        value={mode}
        onChange={setMode}
        options={modes.map((value) => ({ value, label: value.toUpperCase(), disabled: value === mode }))}
      />
      <LabelledSelect label={<b>Bare</b>} value="x" onChange={() => {}} options={[{ value: "x", label: "X" }]} />
      <output data-testid="state">{mode}</output>
    </>
  );
}

describe("LabelledSelect", () => {
  it("sits in its label after the name, passes the drop-down's own props and reports the choice", () => {
    act(() => dom.root.render(<Chooser />));
    const [first, second] = [...dom.container.querySelectorAll("label")];
    const select = dom.container.querySelector<HTMLSelectElement>("[data-testid=mode]")!;
    expect(first.className).toBe("row");
    expect(first.firstChild!.textContent).toBe("Mode");
    expect(first.lastElementChild).toBe(select);
    expect(select.title).toBe("How to transfer");
    expect(second.hasAttribute("class")).toBe(false);
    expect(second.firstElementChild!.tagName).toBe("B");
    act(() => {
      select.value = "move";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(dom.container.querySelector("[data-testid=state]")!.textContent).toBe("move");
    expect(select.value).toBe("move");
    expect([...select.options].map((option) => [option.text, option.disabled])).toEqual([
      ["COPY", false],
      ["MOVE", true],
    ]);
  });
});
