import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { typeInto } from "../helpers/user-input.test-support";
import { TextActionRow } from "./TextActionRow";

const dom = mountedRoot();

function Harness({ onAct }: { onAct: (text: string) => void }) {
  const [text, setText] = useState("");
  return (
    <TextActionRow value={text} onValue={setText} testId="box" buttonTestId="go" onAct={() => onAct(text)}>
      Create
    </TextActionRow>
  );
}

describe("TextActionRow", () => {
  it("keeps the button disabled until something other than blanks is typed, then acts on the text", () => {
    const onAct = vi.fn();
    act(() => dom.root.render(<Harness onAct={onAct} />));
    const input = dom.container.querySelector<HTMLInputElement>("[data-testid=box]")!;
    const button = dom.container.querySelector<HTMLButtonElement>("[data-testid=go]")!;
    expect(button.textContent).toBe("Create");
    expect(button.disabled).toBe(true);
    typeInto(input, "   ");
    expect(button.disabled).toBe(true);
    typeInto(input, " Reports ");
    expect(button.disabled).toBe(false);
    act(() => button.click());
    expect(onAct).toHaveBeenCalledWith(" Reports ");
  });

  // Enter in the box is the button's press: inside a dialog it is not the dialog's own main action.
  it.each([
    ["a name", " Reports ", false, false, 1],
    ["only blanks", "   ", false, false, 0],
    ["a name while the action runs", "Reports", true, false, 0],
    ["a name while an input method composes", "Reports", false, true, 0],
  ])("Enter in the box with %s acts as the button does", (_case, text, busy, composing, acts) => {
    const onAct = vi.fn();
    act(() =>
      dom.root.render(
        <TextActionRow value={text} onValue={() => {}} testId="box" busy={busy} onAct={onAct}>
          Create
        </TextActionRow>,
      ),
    );
    const enter = new KeyboardEvent("keydown", {
      key: "Enter",
      bubbles: true,
      cancelable: true,
      isComposing: composing,
    });
    act(() => void dom.container.querySelector("[data-testid=box]")!.dispatchEvent(enter));
    expect(onAct).toHaveBeenCalledTimes(acts);
    expect(enter.defaultPrevented).toBe(acts === 1);
  });

  it("shows the button as the main action only when asked", () => {
    const row = (primary: boolean) => (
      <TextActionRow value="x" onValue={() => {}} buttonTestId="go" primary={primary} onAct={() => {}}>
        Go
      </TextActionRow>
    );
    act(() => dom.root.render(row(false)));
    expect(dom.container.querySelector("[data-testid=go]")!.className).toBe("pj-btn");
    act(() => dom.root.render(row(true)));
    expect(dom.container.querySelector("[data-testid=go]")!.className).toBe("pj-btn primary");
  });
});
