import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { LabelledTextArea as LabelledArea, LabelledTextInput as LabelledInput } from "./LabelledText";
import { LabelledSelect } from "./LabelledSelect";
import { enterValue } from "../helpers/user-input.test-support";

const dom = mountedRoot();
const query = <T extends Element>(selector: string) => dom.container.querySelector<T>(selector)!;

function setValue(element: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) {
  act(() => enterValue(element, value));
}

function Form() {
  const [title, setTitle] = useState("");
  const [note, setNote] = useState("");
  const [level, setLevel] = useState<"simple" | "advanced">("simple");
  return (
    <div>
      <LabelledInput label="Title" testId="title" type="email" value={title} onValue={setTitle} />
      <LabelledArea label="Note" testId="note" rows={2} value={note} onValue={setNote} />
      <LabelledSelect
        label="Level"
        testId="level"
        value={level}
        onChange={setLevel}
        options={[
          { value: "simple", label: "Simple" },
          { value: "advanced", label: "Advanced" },
        ]}
      />
      <output data-testid="state">{JSON.stringify({ title, note, level })}</output>
    </div>
  );
}

describe("the labelled controls", () => {
  it("put each control inside a plain label after its text and report what the user enters", () => {
    act(() => dom.root.render(<Form />));
    const labels = [...dom.container.querySelectorAll("label")];
    expect(labels.map((label) => [label.className, label.firstChild?.textContent])).toEqual([
      ["", "Title"],
      ["", "Note"],
      ["", "Level"],
    ]);
    expect(labels.map((label) => label.lastElementChild?.getAttribute("data-testid"))).toEqual([
      "title",
      "note",
      "level",
    ]);
    expect(query<HTMLInputElement>("[data-testid=title]").type).toBe("email");
    expect(query<HTMLTextAreaElement>("[data-testid=note]").rows).toBe(2);
    setValue(query<HTMLInputElement>("[data-testid=title]"), "Lease");
    setValue(query<HTMLTextAreaElement>("[data-testid=note]"), "two\nlines");
    setValue(query<HTMLSelectElement>("[data-testid=level]"), "advanced");
    expect(JSON.parse(query("[data-testid=state]").textContent!)).toEqual({
      title: "Lease",
      note: "two\nlines",
      level: "advanced",
    });
  });
});
