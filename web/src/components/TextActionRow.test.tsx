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
