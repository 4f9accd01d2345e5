import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { KEYED_CATALOG } from "../../i18n/keyed-catalog";
import { ensureLocaleLoaded, LOCALE_TABLES } from "../../i18n/translate";
import { chooseFiles, settle } from "../../helpers/view-events.test-support";

// The locale routes as the translation context calls them.
type Locale = { code: string; name: string; strings: Record<string, string> };
let stored: Locale[];
const saves: Locale[] = [];
// Set to the service's refusal: the next saves fail with it.
let refusal: string | null = null;
// Set to hold the next saves until it resolves.
let saveGate: Promise<void> | null = null;
// The service as the studio and the settings dialog see it: the locale routes, and what the
// dialog and its general and support tabs read on opening. Any other route is refused, naming
// itself, as a service without it would answer: a route missing from a plain object would throw
// in the effect that calls it, which also holds back the effects queued after that one.
vi.mock("../../shell/api", () => {
  const routes: Record<string, (...args: never[]) => Promise<unknown>> = {
    listLocales: async () => stored,
    upsertLocale: async (code: string, options: { body: { name: string; strings: Record<string, string> } }) => {
      if (refusal) throw new Error(refusal);
      if (saveGate) await saveGate;
      const record = { code, ...options.body };
      saves.push(record);
      stored = [...stored.filter((entry) => entry.code !== code), record];
      return record;
    },
    deleteLocale: async () => ({}),
    // what the settings dialog reads on opening
    profileGet: async () => ({}),
    updatesStatus: async () => ({}),
    // what the general tab reads on opening
    networkSovereigntyGet: async () => ({}),
    networkEgressAudit: async () => ({}),
    networkMeshGet: async () => ({}),
    vaultAuditChain: async () => ({}),
    telemetryPrefsGet: async () => ({}),
    // what the support tab reads on opening
    systemCompatibility: async () => ({}),
    lanBridgeGet: async () => ({}),
    ticketsList: async () => [],
    diagnostics: async () => ({}),
    diagnosticsCrashLogGet: async () => null,
  };
  const refused = (name: string) => async () => {
    throw new Error(`${name}: no such route in this test`);
  };
  // (not a thenable: "then" is no route)
  const route = (table: typeof routes, name: string | symbol) =>
    typeof name !== "string" || name === "then" ? undefined : (table[name] ?? refused(name));
  return { api: new Proxy(routes, { get: route }) };
});

// The base catalogue is made from every source file of the page when it is first imported, which
// takes seconds on a busy machine; the studio's own test reads the real one. Editing needs only
// rows of both kinds: the core keys, and phrases (these, and the locale catalogues' own).
vi.mock("../../i18n/base-catalogue", () => ({
  loadBaseCatalogue: async () => ({
    "Loading Language Studio…": ["Nyelvi Stúdió betöltése…", "Settings & Auth"],
    "Close without saving?": ["Bezárod mentés nélkül?", "Core UI"],
  }),
}));

// The list is virtualised: give every element a size so that the first rows are drawn.
Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 2000 });
Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 800 });
// Measured rows are as tall as a row is on screen: jsdom measures every element as 0 high, which
// would make the list draw all of its rows (some 2,000 once the base catalogue has loaded).
Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => 126 });

const { default: LanguageStudio } = await import("./LanguageStudio");
const { default: SettingsModal } = await import("./SettingsModal");
// The studio reads the six locale catalogues when it opens; their first import is transformed
// cold, which on a busy machine takes seconds. They are loaded with the file, so that no test
// waits for a transform: each studio still asks for them, and waits for them, on opening.
await Promise.all(Object.keys(LOCALE_TABLES).map((code) => ensureLocaleLoaded(code)));
const dom = mountedRoot({ clearStorage: true });
const byTestId = <T extends Element = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid="${id}"]`)!;
const banner = () => byTestId("studio-banner")?.textContent ?? "";
const [firstKey, secondKey] = Object.keys(KEYED_CATALOG.hu);
/** The text box of a row, found by searching for its id (the list draws only some rows). */
const rowInput = (id: string) => {
  const search = byTestId<HTMLInputElement>("studio-search");
  if (search.value !== id) typeInto(search, id);
  return dom.container
    .querySelector(`[data-testid="studio-row"][data-id="${id}"]`)!
    .querySelector<HTMLInputElement>("input, textarea")!;
};

/** Waits until the studio is drawn with its phrase catalogues, which it reads on opening: a
 *  working copy built before they came would be built again over what a test typed. */
async function studioReady() {
  await vi.waitFor(() => expect(byTestId("language-studio")).not.toBeNull());
  await vi.waitFor(() => expect(byTestId("studio-phrases-loading")).toBeNull());
  await settle();
}
async function open(lang = "en") {
  await renderInLanguage(dom, lang, <LanguageStudio />);
  await studioReady();
}
async function press(button: Element) {
  await act(async () => (button as HTMLElement).click());
  await settle();
}
async function importText(name: string, text: string) {
  const before = banner();
  // A chosen file as the studio reads it (jsdom's files have no text()).
  await chooseFiles(byTestId<HTMLInputElement>("studio-import"), [{ name, text: async () => text }]);
  // Every import ends with its banner; on a busy machine that takes more than a few ticks.
  await vi.waitFor(() => expect(banner()).not.toBe(before));
  await settle();
}

beforeEach(() => {
  stored = [];
  saves.length = 0;
  refusal = null;
  saveGate = null;
});

describe("a built-in language", () => {
  it("is read-only until its override layer exists, which then starts from the built-in texts and saves them all", async () => {
    // German is chosen in the studio while the page stays in English: opened in German, the page's
    // own texts would change language whenever the German catalogue finishes loading.
    await open("en");
    await press([...dom.container.querySelectorAll(".lang-pill")].find((pill) => pill.textContent?.endsWith(" DE"))!);
    expect(rowInput(firstKey).readOnly).toBe(true);
    expect(byTestId("studio-delete")).toBeNull();
    await press(byTestId("studio-override"));
    expect(saves).toEqual([{ code: "de", name: "Deutsch", strings: {} }]);
    expect(banner()).toBe("Custom override layer enabled. You can now edit and save any line.");
    expect(rowInput(firstKey).readOnly).toBe(false);
    expect(rowInput(firstKey).value).toBe(KEYED_CATALOG.de[firstKey]);
    typeInto(rowInput(firstKey), "Geändert");
    expect(byTestId("studio-save").textContent).toBe("Save (1)");
    await press(byTestId("studio-save"));
    const saved = saves.at(-1)!;
    expect(saved.strings[firstKey]).toBe("Geändert");
    expect(saved.strings[secondKey]).toBe(KEYED_CATALOG.de[secondKey]);
    expect(byTestId("studio-save").textContent).toBe("Save");
  });
});

describe("the save key", () => {
  const ctrlS = () =>
    act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true }));
    });

  it("saves a custom language with Ctrl+S only once a row is modified", async () => {
    stored = [{ code: "xx", name: "Test", strings: {} }];
    await open("xx");
    await ctrlS();
    await settle();
    expect(saves).toEqual([]);
    typeInto(rowInput(firstKey), " Eins ");
    await ctrlS();
    await settle();
    expect(saves).toEqual([{ code: "xx", name: "Test", strings: { [firstKey]: "Eins" } }]);
    expect(banner()).toMatch(/^Saved \(1 translated keys · [\d.]+%\)\.$/);
  });
});

describe("in the settings dialog", () => {
  it("keeps texts edited and not yet saved while another tab is shown, and Ctrl+S there saves nothing", async () => {
    stored = [{ code: "xx", name: "Test", strings: {} }];
    await renderInLanguage(dom, "xx", <SettingsModal tab="i18n" onClose={() => {}} />);
    await studioReady();
    typeInto(rowInput(firstKey), "Eins");
    await press(byTestId("settings-tab-workspaces"));
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true }));
    });
    await settle();
    expect(saves).toEqual([]);
    await press(byTestId("settings-tab-i18n"));
    expect(rowInput(firstKey).value).toBe("Eins");
    expect(byTestId("studio-save").textContent).toMatch(/\(1\)/);
  });
});

describe("leaving texts changed and not saved", () => {
  const pill = (suffix: string) =>
    [...dom.container.querySelectorAll(".lang-pill")].find((entry) => entry.textContent?.endsWith(suffix))!;
  afterEach(() => vi.restoreAllMocks());

  it("asks before another edited language drops them, and keeps them when refused", async () => {
    stored = [{ code: "xx", name: "Test", strings: {} }];
    await open("xx");
    typeInto(rowInput(firstKey), "Eins");
    const ask = vi.spyOn(window, "confirm").mockReturnValueOnce(false);
    await press(pill(" DE"));
    expect(ask).toHaveBeenCalledWith('Unsaved changes in "Test". Close without saving?');
    expect(byTestId<HTMLInputElement>("studio-name").value).toBe("Test");
    expect(rowInput(firstKey).value).toBe("Eins");
    ask.mockReturnValueOnce(true);
    await press(pill(" DE"));
    expect(rowInput(firstKey).value).toBe(KEYED_CATALOG.de[firstKey]);
    ask.mockRestore();
  });

  it("leaves another language chosen while a save ran, and text typed meanwhile, as they are when it answers", async () => {
    stored = [
      { code: "xx", name: "Test", strings: {} },
      { code: "yy", name: "Other", strings: { [firstKey]: "Yonder" } },
    ];
    await open("xx");
    typeInto(rowInput(firstKey), "Eins");
    let release = () => {};
    saveGate = new Promise((resolve) => (release = resolve));
    await press(byTestId("studio-save"));
    typeInto(rowInput(secondKey), "Zwei");
    await act(async () => release());
    await settle();
    expect(rowInput(secondKey).value).toBe("Zwei");
    expect(byTestId("studio-save").textContent).toBe("Save (1)");
    saveGate = new Promise((resolve) => (release = resolve));
    await press(byTestId("studio-save"));
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await press(pill(" YY"));
    await act(async () => release());
    await settle();
    expect(rowInput(firstKey).value).toBe("Yonder");
    expect(byTestId("studio-save").textContent).toBe("Save");
  });

  it("asks nothing when no text was changed", async () => {
    stored = [{ code: "xx", name: "Test", strings: {} }];
    await open("xx");
    const ask = vi.spyOn(window, "confirm");
    await press(pill(" DE"));
    expect(ask).not.toHaveBeenCalled();
    ask.mockRestore();
  });

  it("asks before the settings dialog closes on them", async () => {
    stored = [{ code: "xx", name: "Test", strings: {} }];
    const onClose = vi.fn();
    await renderInLanguage(dom, "xx", <SettingsModal tab="i18n" onClose={onClose} />);
    await studioReady();
    typeInto(rowInput(firstKey), "Eins");
    await press(byTestId("settings-tab-general"));
    const ask = vi.spyOn(window, "confirm").mockReturnValueOnce(false);
    const escape = () =>
      act(async () => {
        document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      });
    await escape();
    expect(ask).toHaveBeenCalledWith('Unsaved changes in "Test". Close without saving?');
    expect(onClose).not.toHaveBeenCalled();
    ask.mockReturnValueOnce(true);
    await escape();
    expect(onClose).toHaveBeenCalledTimes(1);
    ask.mockRestore();
  });

  it("asks before the sign-in of the support tab closes the settings on them", async () => {
    stored = [{ code: "xx", name: "Test", strings: {} }];
    const onClose = vi.fn();
    const onSignIn = vi.fn();
    await renderInLanguage(
      dom,
      "xx",
      <SettingsModal tab="i18n" onClose={onClose} onOpenQuendrialAuth={onSignIn} authAuthenticated={false} />,
    );
    await studioReady();
    typeInto(rowInput(firstKey), "Eins");
    await press(byTestId("settings-tab-support"));
    await vi.waitFor(() => expect(byTestId("support-sign-in")).not.toBeNull());
    const ask = vi.spyOn(window, "confirm").mockReturnValueOnce(false);
    await press(byTestId("support-sign-in"));
    expect(ask).toHaveBeenCalledWith('Unsaved changes in "Test". Close without saving?');
    expect(onClose).not.toHaveBeenCalled();
    expect(onSignIn).not.toHaveBeenCalled();
    ask.mockReturnValueOnce(true);
    await press(byTestId("support-sign-in"));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSignIn).toHaveBeenCalledTimes(1);
    ask.mockRestore();
  });
});

describe("adding a language", () => {
  it.each([["x"], [" !?.,x;; "]])("refuses the code %j once cleaned", async (typed) => {
    await open();
    await press(byTestId("studio-add"));
    typeInto(byTestId<HTMLInputElement>("studio-add-code"), typed);
    await press(byTestId("studio-add-create"));
    expect(saves).toEqual([]);
    expect(banner()).toBe("Enter a 2–16 char ISO language code (e.g., fr, it, pl, uk, ja)!");
  });

  it("creates a cleaned code named after itself and edits it", async () => {
    await open();
    await press(byTestId("studio-add"));
    typeInto(byTestId<HTMLInputElement>("studio-add-code"), " Tl-PH! ");
    await press(byTestId("studio-add-create"));
    expect(saves).toEqual([{ code: "tl-ph", name: "TL-PH", strings: {} }]);
    expect(banner()).toBe("Created language: TL-PH (tl-ph).");
    expect(byTestId<HTMLInputElement>("studio-name").value).toBe("TL-PH");
    expect(rowInput(firstKey).readOnly).toBe(false);
  });
});

describe("removing a custom language", () => {
  it("says so in Hungarian, the language the interface falls back to", async () => {
    stored = [{ code: "xx", name: "Test", strings: {} }];
    await open("xx");
    await press(byTestId("studio-delete"));
    expect(byTestId("studio-delete").textContent).toBe("Confirm? Click again");
    await press(byTestId("studio-delete"));
    expect(document.documentElement.lang).toBe("hu-HU");
    expect(banner()).toBe("Egyéni nyelv törölve.");
  });
});

describe("importing into a custom language", () => {
  beforeEach(() => {
    stored = [{ code: "xx", name: "Test", strings: { [firstKey]: "kept" } }];
  });

  it.each([
    ["merge", "kept"],
    ["overwrite", "new"],
  ])("in %s mode sets the first text to %j and fills the empty one", async (mode, first) => {
    await open("xx");
    const modeSelect = [...dom.container.querySelectorAll<HTMLSelectElement>(".studio-tools select")].find((select) =>
      [...select.options].some((option) => option.value === "overwrite"),
    )!;
    await act(async () => {
      modeSelect.value = mode;
      modeSelect.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await importText("a.json", JSON.stringify({ [firstKey]: "new", [secondKey]: " filled ", unknown_key: "x" }));
    expect(rowInput(firstKey).value).toBe(first);
    expect(rowInput(secondKey).value).toBe("filled");
    expect(banner()).toBe(
      `Imported (flat-json): ${mode === "merge" ? 1 : 2} updated, ${mode === "merge" ? 1 : 0} unchanged.`,
    );
    expect(saves).toEqual([]);
  });

  it("saves a full locale file of another code at once and edits it", async () => {
    await open("xx");
    await importText(
      "pack.json",
      JSON.stringify({
        code: " FR ",
        name: "Français",
        schema: "quendrial-locale-v2",
        strings: { [firstKey]: "Ouvrir" },
      }),
    );
    expect(saves).toEqual([{ code: "fr", name: "Français", strings: { [firstKey]: "Ouvrir" } }]);
    expect(banner()).toBe("Locale pack imported and saved: fr (1 keys).");
    expect(byTestId<HTMLInputElement>("studio-name").value).toBe("Français");
  });

  it("says the service's refusal of a locale file it read, and saves the same file once the service takes it", async () => {
    await open("xx");
    const pack = JSON.stringify({
      code: "fr",
      name: "Français",
      schema: "quendrial-locale-v2",
      strings: { [firstKey]: "Ouvrir" },
    });
    refusal = "Locale store is read-only";
    await importText("pack.json", pack);
    expect(banner()).toBe("Locale store is read-only");
    expect(byTestId<HTMLInputElement>("studio-name").value).toBe("Test");
    refusal = null;
    await importText("pack.json", pack);
    expect(saves).toEqual([{ code: "fr", name: "Français", strings: { [firstKey]: "Ouvrir" } }]);
    expect(banner()).toBe("Locale pack imported and saved: fr (1 keys).");
  });

  it("tells a file that is neither JSON nor CSV", async () => {
    await open("xx");
    await importText("broken.json", "{ not json");
    expect(banner()).toBe("Failed to parse file (expected valid JSON or CSV).");
  });
});

describe("the module filter", () => {
  it("shows only the rows of the chosen group, with the group's count in its label", async () => {
    await open();
    const select = byTestId<HTMLSelectElement>("studio-module");
    const core = [...select.options].find((option) => option.value === "Core UI")!;
    const count = Number(/\((\d+)\)$/.exec(core.text)![1]);
    await act(async () => {
      select.value = "Core UI";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(dom.container.querySelector(".studio-filters > span:last-of-type")!.textContent).toBe(`Showing: ${count}`);
    expect(count).toBeGreaterThanOrEqual(Object.keys(KEYED_CATALOG.hu).length);
  });
});

describe("the reference language", () => {
  it("shows its texts beside the rows and keeps the texts edited and not yet saved", async () => {
    stored = [{ code: "xx", name: "Test", strings: {} }];
    await open("xx");
    typeInto(rowInput(firstKey), "Eins");
    const reference = [...dom.container.querySelectorAll<HTMLSelectElement>(".studio-filters select")].find((select) =>
      [...select.options].some((option) => option.value === "de"),
    )!;
    await act(async () => {
      reference.value = "de";
      reference.dispatchEvent(new Event("change", { bubbles: true }));
    });
    const row = () => dom.container.querySelector(`[data-testid="studio-row"][data-id="${firstKey}"]`)!;
    await vi.waitFor(() => expect(row().textContent).toContain(`REF: ${KEYED_CATALOG.de[firstKey]}`));
    await settle();
    expect(rowInput(firstKey).value).toBe("Eins");
    expect(byTestId("studio-save").textContent).toBe("Save (1)");
  });
});
