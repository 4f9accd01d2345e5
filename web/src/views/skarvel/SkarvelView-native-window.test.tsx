// The web module's native window through the desktop shell's command: what the user sees when the
// shell refuses it (its refusals come back in Hungarian, as the shell words them).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { click, settle } from "../../helpers/view-events.test-support";
import type { WebTabs } from "./web-tabs";
import SkarvelView from "./SkarvelView";

const dom = mountedRoot();
const byTestId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid=${id}]`);

/** The shell answers the window command with `refusal` (a window opens without one). */
let refusal: string | null;
const asked: Array<Record<string, unknown>> = [];
let opened: string[];
beforeEach(() => {
  asked.length = 0;
  opened = [];
  window.__QUENDRIAL_SHELL__ = {
    invoke: async (command, args) => {
      if (command !== "open_skarvel_window") throw new Error(`unexpected ${command}`);
      asked.push(args);
      if (refusal !== null) throw new Error(refusal);
      return null;
    },
    listen: () => () => {},
    emit: () => {},
  };
  vi.spyOn(window, "open").mockImplementation((url) => {
    opened.push(String(url));
    return null;
  });
});
afterEach(() => {
  delete window.__QUENDRIAL_SHELL__;
  vi.restoreAllMocks();
});

/** One tab whose site forbids framing: its pane offers the native window. */
function blockedTab(url: string): WebTabs {
  const tab = { id: "t1", title: "Site", url, history: [url], historyIndex: 0, isFirstParty: false };
  return { tabs: [{ ...tab, status: "blocked" }], activeId: "t1" };
}

async function openNativeFrom(url: string, lang: string) {
  const tabs = blockedTab(url);
  await renderInLanguage(
    dom,
    lang,
    <SkarvelView
      tabs={tabs}
      setTabs={() => {}}
      onOpenAddress={() => {}}
      onEmpty={() => {}}
      hidden={false}
      runtime="desktop"
      nativeWindows
    />,
  );
  await settle();
  const native = [...byTestId("skarvel-blocked")!.querySelectorAll("button")].find((button) =>
    ["Open Native Window", "Megnyitás natív Skarvel ablakban", "Im nativen Skarvel-Fenster öffnen"].includes(
      button.textContent ?? "",
    ),
  );
  await click(native);
  await vi.waitFor(() => expect(asked).toHaveLength(1));
  await settle();
}

describe("a native web-page window the shell refuses", () => {
  it.each([
    [
      "an address that is not HTTPS, which the system browser opens instead",
      "en",
      "http://nas.local:5000/",
      "Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban.",
      "Only secure HTTPS web pages can be opened in the Skarvel window. It opened in the system browser instead.",
      ["http://nas.local:5000/"],
    ],
    [
      "the same on a Hungarian page",
      "hu",
      "http://nas.local:5000/",
      "Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban.",
      "Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban. Helyette a rendszerböngészőben nyílt meg.",
      ["http://nas.local:5000/"],
    ],
    [
      "an address the shell cannot read",
      "en",
      "https://[::1",
      "Érvénytelen URL: invalid IPv6 address",
      "Invalid URL: invalid IPv6 address. It opened in the system browser instead.",
      ["https://[::1"],
    ],
    [
      "an outside page while the network is local-only, which the system browser is not given",
      "en",
      "https://strict.example.com/",
      "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva (skarvel_window → https://strict.example.com/).",
      "Offline / Air-Gapped mode active: outgoing internet connection blocked (skarvel_window → https://strict.example.com/).",
      [],
    ],
    [
      "the same before the terms are accepted, on a Hungarian page",
      "hu",
      "https://strict.example.com/",
      "A felhasználási feltételek még nincsenek elfogadva: kimenő internetes kapcsolat blokkolva (skarvel_window → https://strict.example.com/).",
      "A felhasználási feltételek még nincsenek elfogadva: kimenő internetes kapcsolat blokkolva (skarvel_window → https://strict.example.com/).",
      [],
    ],
    [
      "an address the system browser is not given either",
      "en",
      "ftp://files.example.org/",
      "Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban.",
      "Only secure HTTPS web pages can be opened in the Skarvel window.",
      [],
    ],
  ])("is told in the page's language: %s", async (_, lang, url, shellText, notice, outside) => {
    refusal = shellText;
    await openNativeFrom(url, lang);
    expect(asked).toEqual([{ url, title: "Site" }]);
    await vi.waitFor(() => expect(byTestId("skarvel-window-notice")?.textContent).toBe(notice));
    expect(byTestId("skarvel-window-notice")?.getAttribute("role")).toBe("alert");
    expect(opened).toEqual(outside);
    // the user closes the notice
    await click(byTestId("skarvel-window-notice")!.querySelector("button"));
    expect(byTestId("skarvel-window-notice")).toBeNull();
  });

  it("a window the shell opens tells nothing and sends nothing to the system browser", async () => {
    refusal = null;
    await openNativeFrom("https://strict.example.com/", "en");
    expect(byTestId("skarvel-window-notice")).toBeNull();
    expect(opened).toEqual([]);
  });
});
