import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { LabelledSelect } from "./LabelledSelect";

const dom = mountedRoot();

function Picker() {
  const [size, setSize] = useState<"s" | "m">("s");
  return (
    <>
      <LabelledSelect
        label="Size"
        labelClassName="row"
        className="input"
        testId="size"
        value={size}
        onChange={setSize}
        options={[
          { value: "s", label: "Small" },
          { value: "m", label: "Medium" },
        ]}
      />
      <output>{size}</output>
    </>
  );
}

describe("LabelledSelect", () => {
  it("puts the name and the drop-down in one label and reports the chosen value", () => {
    act(() => dom.root.render(<Picker />));
    const label = dom.container.querySelector("label")!;
    const select = dom.container.querySelector<HTMLSelectElement>("[data-testid=size]")!;
    expect(label.className).toBe("row");
    expect(label.textContent).toBe("SizeSmallMedium");
    expect(label.contains(select)).toBe(true);
    // The drop-down's own props stay on the drop-down, not on the label.
    expect(select.className).toBe("input");
    act(() => {
      select.value = "m";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(dom.container.querySelector("output")!.textContent).toBe("m");
  });

  it("leaves the label without a class when none is given", () => {
    act(() =>
      dom.root.render(
        <LabelledSelect label="Kind" value="a" onChange={() => {}} options={[{ value: "a", label: "A" }]} />,
      ),
    );
    expect(dom.container.querySelector("label")!.hasAttribute("class")).toBe(false);
  });
});
