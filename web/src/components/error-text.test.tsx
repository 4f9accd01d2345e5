import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { renderInLanguage } from "../i18n/in-language.test-support";
import { forgetLocalesForTest } from "../i18n/translate";
import { api } from "../shell/api";
import { useBusyAction } from "./useBusyAction";

// The service's refusal of a folder made among its own files, as it answers it.
const kRefusal =
  "A szolgáltatás saját mappáiban nem hozható létre mappa (beállítások, kulcsok, adatok): /home/ada/.config/quendrial " +
  "(No folder can be made in the service's own configuration or data folders.)";
const kEnglish =
  "No folder can be made in the service's own folders (settings, keys, data): /home/ada/.config/quendrial";

beforeEach(() => {
  forgetLocalesForTest();
  vi.spyOn(api, "listLocales").mockResolvedValue([]);
});
const dom = mountedRoot({ clearStorage: true });

/** A dialog's action the service refuses, its failure shown as the dialogs show it. */
function RefusedAction() {
  const { error, run } = useBusyAction();
  return (
    <>
      <button onClick={() => void run(() => Promise.reject(new Error(kRefusal)))}>go</button>
      <p role="alert">{error}</p>
    </>
  );
}

describe("a failure's text", () => {
  it.each([
    ["en", kEnglish],
    // no German text is written for it: German falls back to English
    ["de", kEnglish],
    ["hu", kRefusal],
  ])("reads the service's refusal on a %s page as %s", async (lang, shown) => {
    await renderInLanguage(dom, lang, <RefusedAction />);
    // A page in another language loads the service's texts after its start: a failure told once
    // they are there reads in the page's language.
    await vi.waitFor(
      async () => {
        await act(async () => dom.container.querySelector("button")!.click());
        expect(dom.container.querySelector("[role=alert]")!.textContent).toBe(shown);
      },
      { timeout: 15_000 },
    );
  });

  it("leaves a failure that is not the service's text as it is", async () => {
    await renderInLanguage(dom, "en", <RefusedAction />);
    const { errorText } = await import("./error-text");
    expect(errorText(new Error("Failed to fetch"))).toBe("Failed to fetch");
    expect(errorText("Marketing team")).toBe("Marketing team");
  });
});
