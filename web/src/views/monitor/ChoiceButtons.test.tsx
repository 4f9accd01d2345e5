import { act, useState, type ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { ChoiceButtons } from "./ChoiceButtons";

const dom = mountedRoot();
const render = (node: ReactNode) => act(() => dom.root.render(node));
const buttons = () => [...dom.container.querySelectorAll<HTMLButtonElement>("button")];

function Chips() {
  const [value, setValue] = useState<"all" | "lan" | "offline">("lan");
  return (
    <ChoiceButtons
      choices={[
        { id: "all", label: "All", testId: "chip-all" },
        { id: "lan", label: "LAN" },
        { id: "offline", label: "Offline" },
      ]}
      value={value}
      onChange={setValue}
    />
  );
}

describe("ChoiceButtons", () => {
  it("marks the chosen button active and moves the mark to the one clicked", () => {
    render(<Chips />);
    expect(buttons().map((button) => button.className)).toEqual(["mon-chip", "mon-chip active", "mon-chip"]);
    expect(buttons()[0].dataset.testid).toBe("chip-all");
    act(() => buttons()[2].click());
    expect(buttons().map((button) => button.className)).toEqual(["mon-chip", "mon-chip", "mon-chip active"]);
  });

  it("keeps its own class and role for tabs, and marks none when nothing is chosen", () => {
    render(
      <ChoiceButtons
        className="mon-tab"
        role="tab"
        choices={[{ id: "a", label: "A" }]}
        value={null}
        onChange={() => {}}
      />,
    );
    expect(buttons()[0].className).toBe("mon-tab");
    expect(buttons()[0].getAttribute("role")).toBe("tab");
  });
});
