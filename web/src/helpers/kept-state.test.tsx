import { act } from "react";
import { describe, expect, it } from "vitest";
import { forgetKeptState, keptSlot, useKeptState } from "./kept-state";
import { mountedRoot } from "./mounted-root.test-support";

describe("keptSlot", () => {
  it("starts fresh, keeps what is written, and a forget makes a fresh value again", () => {
    const slot = keptSlot("test-form", () => ({ name: "" }));
    const first = slot.read();
    expect(first).toEqual({ name: "" });
    slot.write({ name: "typed" });
    expect(slot.read()).toEqual({ name: "typed" });
    slot.forget();
    expect(slot.read()).toEqual({ name: "" });
    // A fresh object, not the one a view may have changed in place.
    expect(slot.read()).not.toBe(first);
  });

  it("is made once per key: a second module asking for the key shares its value", () => {
    const one = keptSlot("test-shared", () => 0);
    const two = keptSlot("test-shared", () => 99);
    one.write(5);
    expect(two).toBe(one);
    expect(two.read()).toBe(5);
  });
});

describe("forgetKeptState", () => {
  const mounted = mountedRoot();
  let shown = "";
  function Field() {
    const [text, setText] = useKeptState("test-field", "");
    shown = text;
    return <input value={text} onInput={(event) => setText((event.target as HTMLInputElement).value)} />;
  }

  it("forgets every slot and every useKeptState value with one call", async () => {
    const slot = keptSlot<string | null>("test-forget", () => null);
    slot.write("kept");
    await act(async () => mounted.root.render(<Field />));
    const input = mounted.container.querySelector("input")!;
    await act(async () => {
      input.value = "half typed";
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => mounted.root.render(<></>));
    await act(async () => mounted.root.render(<Field />));
    expect(shown).toBe("half typed");

    await act(async () => mounted.root.render(<></>));
    forgetKeptState();
    await act(async () => mounted.root.render(<Field />));
    expect(shown).toBe("");
    expect(slot.read()).toBeNull();
  });
});
