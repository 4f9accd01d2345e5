import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { LabelledTextArea, LabelledTextInput } from "./LabelledText";

const dom = mountedRoot();
const query = <T extends Element>(selector: string) => dom.container.querySelector<T>(selector)!;

function setText(element: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const prototype = element instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
    element.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function Form() {
  const [subject, setSubject] = useState("");
  const [body, setBody] = useState("");
  return (
    <>
      <LabelledTextInput label="Subject" labelClassName="row" testId="subject" value={subject} onValue={setSubject} />
      <LabelledTextArea label="Message" testId="body" value={body} onValue={setBody} rows={3} />
      <output data-testid="state">{JSON.stringify({ subject, body })}</output>
    </>
  );
}

describe("labelled text boxes", () => {
  it("hold the box inside the label after its name, report the text and pass the box's own props", () => {
    act(() => dom.root.render(<Form />));
    const [first, second] = [...dom.container.querySelectorAll("label")];
    expect(first.className).toBe("row");
    expect(first.textContent).toBe("Subject");
    expect(first.lastElementChild).toBe(query("[data-testid=subject]"));
    expect(second.hasAttribute("class")).toBe(false);
    expect(second.querySelector("textarea")!.rows).toBe(3);
    setText(query("[data-testid=subject]"), "Hello");
    setText(query("[data-testid=body]"), "Two\nlines");
    expect(JSON.parse(query("[data-testid=state]").textContent!)).toEqual({ subject: "Hello", body: "Two\nlines" });
  });
});
