import { act, useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { I18nProvider } from "../../i18n/I18nProvider";
import { CreateJobForm } from "./CreateJobForm";
import { useCreateForm } from "./useCreateForm";
import { forgetKeptQueueForms } from "./kept-forms";
import { typeInto } from "../../helpers/user-input.test-support";

const dom = mountedRoot();
beforeEach(() => forgetKeptQueueForms());

/** The queue view's part: it keeps the form's state and shows the form only on the create tab. */
function Host({ picked = [], onCreate = () => {} }: { picked?: string[]; onCreate?: () => void }) {
  const state = useCreateForm("/data/in");
  const [shown, setShown] = useState(true);
  return (
    <I18nProvider initialLang="en">
      <button data-testid="toggle" onClick={() => setShown((on) => !on)} />
      {shown && <CreateJobForm state={state} pickMany={async () => picked} onCreate={onCreate} onCancel={() => {}} />}
    </I18nProvider>
  );
}

const field = (testId: string) => dom.container.querySelector<HTMLInputElement>(`[data-testid=${testId}]`);
const click = (testId: string) => act(() => field(testId)!.click());

describe("the queue's create form", () => {
  it("starts at the open folder and keeps what was typed and ticked while its tab is closed", () => {
    act(() => dom.root.render(<Host />));
    expect(field("jq-source")!.value).toBe("/data/in");
    expect(field("jq-run-after")!.checked).toBe(true);
    typeInto(field("jq-title")!, "Nightly OCR");
    click("jq-run-after");
    click("toggle");
    expect(field("jq-title")).toBeNull();
    click("toggle");
    expect(field("jq-title")!.value).toBe("Nightly OCR");
    expect(field("jq-run-after")!.checked).toBe(false);
    expect(field("jq-source")!.value).toBe("/data/in");
  });

  // Enter in a field submits the form: the job is created once a title is typed, and the form's
  // other buttons (presets, chips, cancel) never submit it.
  it("creates the job on Enter in a field once it has a title, and not from its other buttons", () => {
    const onCreate = vi.fn();
    act(() => dom.root.render(<Host onCreate={onCreate} />));
    const form = field("jq-title")!.closest("form")!;
    const submit = () => act(() => void form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    submit();
    expect(onCreate).not.toHaveBeenCalled();
    act(() => dom.container.querySelector<HTMLButtonElement>("[data-testid=jq-preset]")!.click());
    expect(field("jq-title")!.value).not.toBe("");
    expect(onCreate).not.toHaveBeenCalled();
    submit();
    expect(onCreate).toHaveBeenCalledTimes(1);
  });

  it("picked files fix the shard count field; the escrow keeps the count field's value as chips go", async () => {
    const picked = Array.from({ length: 40 }, (_, i) => `local:///in/f${i}.md`);
    act(() => dom.root.render(<Host picked={picked} />));
    const mode = field("jq-mode") as unknown as HTMLSelectElement;
    act(() => {
      mode.value = "vurad_network";
      mode.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(field("jq-create")!.textContent).toBe("Submit (10.0 VAD escrow)");
    await act(async () => field("jq-pick")!.click());
    expect(field("jq-count")!.disabled).toBe(true);
    expect(field("jq-count")!.value).toBe("40");
    expect(field("jq-create")!.textContent).toBe("Submit (80.0 VAD escrow)");
    act(() => dom.container.querySelector<HTMLButtonElement>("[data-testid=jq-file] button")!.click());
    expect(dom.container.querySelectorAll("[data-testid=jq-file]")).toHaveLength(39);
    expect(field("jq-count")!.value).toBe("39");
    expect(field("jq-create")!.textContent).toBe("Submit (80.0 VAD escrow)");
    click("jq-files-clear");
    expect(field("jq-count")!.disabled).toBe(false);
    expect(field("jq-count")!.value).toBe("32");
  });
});
