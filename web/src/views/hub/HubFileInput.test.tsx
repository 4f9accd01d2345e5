import { act, useState, type FormEvent } from "react";
import { describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { HubFileInput } from "./HubFileInput";
import { typeInto } from "../../helpers/user-input.test-support";

const dom = mountedRoot({ language: "en" });

// A share form around the box, so that a browse click that submitted would show.
function ShareForm({ onBrowse, onSubmit }: { onBrowse: () => void; onSubmit: (event: FormEvent) => void }) {
  const [uri, setUri] = useState("");
  return (
    <I18nProvider>
      <form onSubmit={onSubmit}>
        <HubFileInput testId="uri" value={uri} placeholder="local:///…" onValue={setUri} onBrowse={onBrowse} />
        <output data-testid="uri-state">{uri}</output>
      </form>
    </I18nProvider>
  );
}

describe("HubFileInput", () => {
  it("reports typed text and opens the picker from its Browse button without submitting", () => {
    const onBrowse = vi.fn();
    const onSubmit = vi.fn((event: FormEvent) => event.preventDefault());
    act(() => dom.root.render(<ShareForm onBrowse={onBrowse} onSubmit={onSubmit} />));
    const box = dom.container.querySelector<HTMLInputElement>("[data-testid=uri]")!;
    expect(box.className).toBe("pj-grow");
    expect(box.placeholder).toBe("local:///…");
    typeInto(box, "local:///a.pdf");
    expect(dom.container.querySelector("[data-testid=uri-state]")!.textContent).toBe("local:///a.pdf");
    const browse = dom.container.querySelector<HTMLButtonElement>("button[aria-label=Browse]")!;
    expect(browse.className).toBe("");
    act(() => browse.click());
    expect(onBrowse).toHaveBeenCalledTimes(1);
    expect(onSubmit).not.toHaveBeenCalled();
  });
});
