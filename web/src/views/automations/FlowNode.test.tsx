import { act, type ComponentProps } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { FlowNode } from "./FlowNode";

const dom = mountedRoot();

/** A step node, changed by `change`; answers the button drawn. */
function drawn(change: Partial<ComponentProps<typeof FlowNode>>) {
  const step: ComponentProps<typeof FlowNode> = {
    column: "then",
    selected: false,
    testId: "ru-node-step",
    index: 2,
    kind: "audit_log",
    badge: 3,
    title: "Audit log",
    subtitle: "Branch #3",
    onClick: () => {},
  };
  act(() => dom.root.render(<FlowNode {...step} {...change} />));
  return dom.container.querySelector<HTMLButtonElement>("button")!;
}

describe("a node of the automation flow", () => {
  it.each([
    [false, "ru-node then"],
    [true, "ru-node then selected"],
  ])("selected %s has the class %s, shows its parts and opens on a click", (selected, className) => {
    const onClick = vi.fn();
    const node = drawn({ selected, onClick });
    expect(node.className).toBe(className);
    expect([node.dataset.testid, node.dataset.index, node.dataset.kind]).toEqual(["ru-node-step", "2", "audit_log"]);
    expect([...node.children].map((part) => [part.className, part.textContent])).toEqual([
      ["ru-node-badge", "3"],
      ["", "Audit log"],
      ["ru-muted", "Branch #3"],
    ]);
    act(() => node.click());
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("leaves out the place and kind of a node that is not a step", () => {
    const node = drawn({ column: "when", index: undefined, kind: undefined });
    expect(node.className).toBe("ru-node when");
    expect(node.hasAttribute("data-index") || node.hasAttribute("data-kind")).toBe(false);
  });
});
