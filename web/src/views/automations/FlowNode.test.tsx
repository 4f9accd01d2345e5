import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { FlowNode } from "./FlowNode";

const dom = mountedRoot();

describe("a node of the automation flow", () => {
  it.each([
    [false, "ru-node then"],
    [true, "ru-node then selected"],
  ])("selected %s has the class %s, shows its parts and opens on a click", (selected, className) => {
    const onClick = vi.fn();
    act(() =>
      dom.root.render(
        <FlowNode
          column="then"
          selected={selected}
          testId="ru-node-step"
          index={2}
          kind="audit_log"
          badge={3}
          title="Audit log"
          subtitle="Branch #3"
          onClick={onClick}
        />,
      ),
    );
    const node = dom.container.querySelector<HTMLButtonElement>("[data-testid=ru-node-step]")!;
    expect(node.className).toBe(className);
    expect([node.dataset.index, node.dataset.kind]).toEqual(["2", "audit_log"]);
    expect([...node.children].map((part) => [part.className, part.textContent])).toEqual([
      ["ru-node-badge", "3"],
      ["", "Audit log"],
      ["ru-muted", "Branch #3"],
    ]);
    act(() => node.click());
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("leaves out the place and kind of a node that is not a step", () => {
    act(() =>
      dom.root.render(
        <FlowNode
          column="when"
          selected={false}
          testId="ru-node-trigger"
          badge={1}
          title="T"
          subtitle="S"
          onClick={() => {}}
        />,
      ),
    );
    const node = dom.container.querySelector<HTMLButtonElement>("[data-testid=ru-node-trigger]")!;
    expect(node.hasAttribute("data-index") || node.hasAttribute("data-kind")).toBe(false);
  });
});
