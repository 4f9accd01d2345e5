import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { ChoiceButtons } from "./ChoiceButtons";

const dom = mountedRoot();
const button = (id: string) => dom.container.querySelector<HTMLButtonElement>(`[data-testid=${id}]`)!;

function Chooser({ disabled = false, pressed }: { disabled?: boolean; pressed?: boolean }) {
  const [mode, setMode] = useState<"pack" | "unpack" | "test">("pack");
  return (
    <div>
      <ChoiceButtons
        choices={[
          { id: "pack", label: "ZIP", testId: "pack" },
          { id: "unpack", label: "Unzip", testId: "unpack", title: "Extract" },
          { id: "test", label: "Test", testId: "test", disabled: true },
        ]}
        value={mode}
        onChange={setMode}
        disabled={disabled}
        pressed={pressed}
      />
      <output data-testid="mode">{mode}</output>
    </div>
  );
}

describe("choice buttons", () => {
  it("marks the chosen one on and reports a click; a disabled choice cannot be chosen", () => {
    act(() => dom.root.render(<Chooser />));
    expect(button("pack").className).toBe("on");
    expect(button("unpack").className).toBe("");
    expect(button("unpack").title).toBe("Extract");
    act(() => button("unpack").click());
    expect(button("mode").textContent).toBe("unpack");
    expect(button("unpack").className).toBe("on");
    expect(button("pack").className).toBe("");
    expect(button("test").disabled).toBe(true);
    act(() => button("test").click());
    expect(button("mode").textContent).toBe("unpack");
  });

  it.each([
    [true, ["true", "false", "false"], ["false", "true", "false"]],
    [undefined, [null, null, null], [null, null, null]],
  ])("with pressed %j the buttons say which one is chosen", (pressed, before, after) => {
    act(() => dom.root.render(<Chooser pressed={pressed} />));
    const states = () => ["pack", "unpack", "test"].map((id) => button(id).getAttribute("aria-pressed"));
    expect(states()).toEqual(before);
    act(() => button("unpack").click());
    expect(states()).toEqual(after);
  });

  it("a disabled row takes no choice", () => {
    act(() => dom.root.render(<Chooser disabled />));
    act(() => button("unpack").click());
    expect(button("mode").textContent).toBe("pack");
    expect(dom.container.querySelectorAll("button:disabled")).toHaveLength(3);
  });
});
