import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { ToolButtons } from "./ToolButtons";

const dom = mountedRoot();

describe("ToolButtons", () => {
  it("shows the tools that have an action, in order, and runs the one clicked", () => {
    const help = vi.fn();
    const close = vi.fn();
    act(() =>
      dom.root.render(
        <ToolButtons
          buttonClassName="icon-button"
          tools={[
            { title: "Help", icon: "?", onClick: help, testId: "help" },
            { title: "Share", icon: "S" },
            { title: "Close", icon: "×", onClick: close },
          ]}
        />,
      ),
    );
    const buttons = [...dom.container.querySelectorAll("button")];
    expect(buttons.map((button) => [button.title, button.className, button.dataset.testid ?? null])).toEqual([
      ["Help", "icon-button", "help"],
      ["Close", "icon-button", null],
    ]);
    expect(buttons.every((button) => button.type === "button")).toBe(true);
    act(() => buttons[1].click());
    expect(close).toHaveBeenCalledTimes(1);
    expect(help).not.toHaveBeenCalled();
  });
  it("shows a disabled tool that a click does not run", () => {
    const back = vi.fn();
    act(() => dom.root.render(<ToolButtons tools={[{ title: "Back", icon: "←", onClick: back, disabled: true }]} />));
    const button = dom.container.querySelector("button")!;
    expect(button.disabled).toBe(true);
    act(() => button.click());
    expect(back).not.toHaveBeenCalled();
  });
});
