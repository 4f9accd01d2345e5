import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { useFormFields } from "./useFormFields";

const dom = mountedRoot();

/** Two fields typed one after the other, each through its own setter, shown as the form's values. */
function Form() {
  const { form, set } = useFormFields({ name: "Anna", city: "" });
  return (
    <>
      <button data-testid="type" onClick={() => (set("name")("Béla"), set("city")("Pécs"))} />
      <output>{JSON.stringify(form)}</output>
    </>
  );
}

describe("useFormFields", () => {
  it("changes only the named field and keeps changes made in the same turn", () => {
    act(() => dom.root.render(<Form />));
    expect(dom.container.querySelector("output")!.textContent).toBe('{"name":"Anna","city":""}');
    act(() => dom.container.querySelector<HTMLButtonElement>("[data-testid=type]")!.click());
    expect(dom.container.querySelector("output")!.textContent).toBe('{"name":"Béla","city":"Pécs"}');
  });
});
