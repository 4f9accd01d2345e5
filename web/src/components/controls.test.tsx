import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { Checkbox } from "./Checkbox";
import { LabelledTextArea, LabelledTextInput } from "./LabelledText";
import { TabStrip } from "./TabStrip";
import { TextArea, TextInput } from "./TextInput";
import { typeInto } from "../helpers/user-input.test-support";

const dom = mountedRoot();
const query = <T extends Element>(selector: string) => dom.container.querySelector<T>(selector)!;

// One form holding each control, its state shown as text so that the test reads what the
// controls reported, not what they hold.
function Form() {
  const [name, setName] = useState("");
  const [note, setNote] = useState("");
  const [on, setOn] = useState(false);
  const [tab, setTab] = useState<"a" | "b">("a");
  return (
    <div>
      <TextInput testId="name" value={name} onValue={setName} placeholder="Name" />
      <TextArea testId="note" value={note} onValue={setNote} rows={2} />
      <Checkbox testId="on" checked={on} onChange={setOn} label="On" />
      <TabStrip
        className="tabs"
        value={tab}
        onChange={setTab}
        tabs={[
          { id: "a", label: "A", testId: "tab-a" },
          { id: "b", label: "B", testId: "tab-b" },
        ]}
      />
      <output data-testid="state">{JSON.stringify({ name, note, on, tab })}</output>
    </div>
  );
}

const state = () => JSON.parse(query("[data-testid=state]").textContent!);

function LabelledForm() {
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

describe("the shared form controls", () => {
  it("report the text, the tick and the chosen tab to their owner", () => {
    act(() => dom.root.render(<Form />));
    typeInto(query<HTMLInputElement>("[data-testid=name]"), "Ada");
    typeInto(query<HTMLTextAreaElement>("[data-testid=note]"), "two\nlines");
    act(() => query<HTMLInputElement>("[data-testid=on]").click());
    act(() => query<HTMLButtonElement>("[data-testid=tab-b]").click());
    expect(state()).toEqual({ name: "Ada", note: "two\nlines", on: true, tab: "b" });
    expect(query<HTMLInputElement>("[data-testid=name]").placeholder).toBe("Name");
    // The box's text is its label: clicking the text ticks the box too.
    act(() => query<HTMLLabelElement>("label.fc-check").click());
    expect(state().on).toBe(false);
  });

  it("marks only the chosen tab as selected", () => {
    act(() => dom.root.render(<Form />));
    const selected = () =>
      [...dom.container.querySelectorAll<HTMLButtonElement>("[role=tab]")].map((tab) => [
        tab.textContent,
        tab.getAttribute("aria-selected"),
        tab.className,
      ]);
    expect(selected()).toEqual([
      ["A", "true", "active"],
      ["B", "false", ""],
    ]);
    act(() => query<HTMLButtonElement>("[data-testid=tab-b]").click());
    expect(selected()).toEqual([
      ["A", "false", ""],
      ["B", "true", "active"],
    ]);
    expect(query(".tabs").getAttribute("role")).toBe("tablist");
  });

  it("gives every tab the view's own class and the chosen one the view's chosen class", () => {
    act(() =>
      dom.root.render(
        <TabStrip
          tabClassName="pj-btn"
          activeClassName="primary"
          value="b"
          onChange={() => {}}
          tabs={[
            { id: "a", label: "A" },
            { id: "b", label: "B" },
          ]}
        />,
      ),
    );
    const classes = [...dom.container.querySelectorAll("[role=tab]")].map((tab) => tab.className);
    expect(classes).toEqual(["pj-btn", "pj-btn primary"]);
  });

  it("labelled text boxes sit in their label after its name, pass the box's own props and report the text", () => {
    act(() => dom.root.render(<LabelledForm />));
    const [first, second] = [...dom.container.querySelectorAll("label")];
    expect(first.className).toBe("row");
    expect(first.textContent).toBe("Subject");
    expect(first.lastElementChild).toBe(query("[data-testid=subject]"));
    expect(second.hasAttribute("class")).toBe(false);
    expect(second.querySelector("textarea")!.rows).toBe(3);
    typeInto(query<HTMLInputElement>("[data-testid=subject]"), "Hello");
    typeInto(query<HTMLTextAreaElement>("[data-testid=body]"), "Two\nlines");
    expect(state()).toEqual({ subject: "Hello", body: "Two\nlines" });
  });
});
