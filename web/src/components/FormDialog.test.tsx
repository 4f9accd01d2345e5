import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { typeInto } from "../helpers/user-input.test-support";
import { FormDialog } from "./FormDialog";
import { useBusyAction } from "./useBusyAction";

const dom = mountedRoot({ language: "en" });

interface Pending {
  resolve: () => void;
  reject: (error: unknown) => void;
}

/** A name dialog whose save waits for the test to settle it; closes itself when saved. */
function NameDialog({ save, onClose }: { save: (name: string) => Promise<void>; onClose: () => void }) {
  const [name, setName] = useState("");
  const { busy, error, run } = useBusyAction();
  const submit = async () => {
    if (await run(() => save(name))) onClose();
  };
  return (
    <FormDialog
      title="Name"
      testId="name-dialog"
      busy={busy}
      error={error}
      onClose={onClose}
      onSubmit={() => void submit()}
      submitTestId="name-save"
      submitDisabled={name.trim() === ""}
    >
      <input data-testid="name" value={name} onChange={(event) => setName(event.target.value)} />
    </FormDialog>
  );
}

function mount(save: (name: string) => Promise<void>, onClose: () => void) {
  drawTranslated(dom, <NameDialog save={save} onClose={onClose} />);
}

const query = <T extends Element>(selector: string) => dom.container.querySelector<T>(selector)!;

const type = (value: string) => typeInto(query<HTMLInputElement>("[data-testid=name]"), value);

function buttons() {
  const cancel = [...dom.container.querySelectorAll("button")].find((b) => b.textContent === "Cancel")!;
  return { cancel, save: query<HTMLButtonElement>("[data-testid=name-save]") };
}

describe("form dialog with a busy action", () => {
  it("keeps the primary action off until the form can be sent, and both buttons off while it runs", async () => {
    const pending: Pending[] = [];
    const save = vi.fn(() => new Promise<void>((resolve, reject) => pending.push({ resolve, reject })));
    const close = vi.fn();
    mount(save, close);
    expect(buttons().save.disabled).toBe(true);
    type("Ada");
    expect(buttons().save.disabled).toBe(false);
    act(() => buttons().save.click());
    expect(buttons().save.disabled).toBe(true);
    expect(buttons().cancel.disabled).toBe(true);
    // A second start while the first runs does nothing (Enter pressed twice, say).
    act(() => buttons().save.click());
    expect(save).toHaveBeenCalledTimes(1);
    await act(async () => pending[0].resolve());
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("shows the failure in place, keeps the input and lets the user try again", async () => {
    const pending: Pending[] = [];
    const save = vi.fn(() => new Promise<void>((resolve, reject) => pending.push({ resolve, reject })));
    const close = vi.fn();
    mount(save, close);
    type("Ada");
    act(() => buttons().save.click());
    await act(async () => pending[0].reject(new Error("A név foglalt")));
    expect(query("[role=alert]").textContent).toBe("A név foglalt");
    expect(query<HTMLInputElement>("[data-testid=name]").value).toBe("Ada");
    expect(buttons().save.disabled).toBe(false);
    expect(close).not.toHaveBeenCalled();
    act(() => buttons().save.click());
    expect(dom.container.querySelector("[role=alert]")).toBeNull();
    await act(async () => pending[1].resolve());
    expect(close).toHaveBeenCalledTimes(1);
  });
});
