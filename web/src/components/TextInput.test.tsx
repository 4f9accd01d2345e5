import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { typeInto } from "../helpers/user-input.test-support";
import { TextArea, TextInput } from "./TextInput";

const dom = mountedRoot();

// An owner that keeps at most four digits of what is typed, as a code field does.
const digits = (text: string) => text.replace(/\D/g, "").slice(0, 4);

function DigitsBox({ initial }: { initial: string }) {
  const [text, setText] = useState(initial);
  return <TextInput testId="box" value={text} onValue={(typed) => setText(digits(typed))} />;
}

function DigitsArea() {
  const [text, setText] = useState("12");
  return <TextArea testId="box" value={text} onValue={(typed) => setText(digits(typed))} />;
}

const box = () => dom.container.querySelector<HTMLInputElement>("[data-testid=box]")!;

describe("TextInput", () => {
  // The owner's text is what the box shows, also when the owner kept its text unchanged: a
  // refused character must not stay in the box.
  it.each([
    ["a letter the owner drops", "12", "12a", "12"],
    ["a fifth digit past the owner's limit", "1234", "12345", "1234"],
    ["a change the owner takes", "12", "123", "123"],
    ["a change the owner reshapes", "12", "1-2 3", "123"],
  ])("shows the owner's text after %s", (_case, initial, typed, shown) => {
    act(() => dom.root.render(<DigitsBox initial={initial} />));
    typeInto(box(), typed);
    expect(box().value).toBe(shown);
  });

  it("shows the owner's text in a text area too", () => {
    act(() => dom.root.render(<DigitsArea />));
    const area = dom.container.querySelector<HTMLTextAreaElement>("[data-testid=box]")!;
    typeInto(area, "12x");
    expect(area.value).toBe("12");
  });
});
