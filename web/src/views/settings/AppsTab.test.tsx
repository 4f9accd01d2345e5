import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";
import { AppsTab } from "./AppsTab";

const dom = mountedRoot();
let saved: Array<Record<string, any>> = []; // eslint-disable-line @typescript-eslint/no-explicit-any
// The service's document; a test may change it after the tab has read it.
let profile: Record<string, unknown>;

beforeEach(() => {
  saved = [];
  profile = { id: "p1", sections: { app_settings: { murrowen: { default_lang: "de" } } } };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      if (init?.method === "PUT" && String(input).includes("/api/profile/config")) {
        const body = JSON.parse(String(init.body));
        saved.push(body);
        return new Response(JSON.stringify(body), { status: 200 });
      }
      return answerByPath({
        "/api/profile/config": () => profile,
        "/api/talk/notification-prefs": { notify_dnd: true, notify_scope: "none" },
      })(input);
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

const byTestId = <T extends HTMLElement = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid=${id}]`);

describe("the apps tab", () => {
  it("offers the eight built-in languages for the chat, by name and code", async () => {
    await renderInLanguage(dom, "hu", <AppsTab />);
    const select = byTestId<HTMLSelectElement>("settings-app-murrowen-default_lang")!;
    await vi.waitFor(() => expect(select.value).toBe("de"));
    expect([...select.options].map((option) => option.textContent)).toEqual([
      "Magyar (HU)",
      "English (EN)",
      "Deutsch (DE)",
      "Español (ES)",
      "Türkçe (TR)",
      "Română (RO)",
      "Slovenčina (SK)",
      "Srpski (SR)",
    ]);
  });

  it("names the modules by their brands and the view and machine choices in the page's language", async () => {
    await renderInLanguage(dom, "en", <AppsTab />);
    await vi.waitFor(() => expect(byTestId<HTMLSelectElement>("settings-app-murrowen-default_lang")!.value).toBe("de"));
    expect([...dom.container.querySelectorAll("section > h3")].map((heading) => heading.textContent)).toEqual([
      "Varmello",
      "Lintorve",
      "Haldervinor",
      "Murrowen",
      "Thaddrien",
      "Cobrelane",
      "Corvastine",
      "Brastonel",
    ]);
    const labels = (id: string) =>
      [...byTestId<HTMLSelectElement>(id)!.options].map((option) => `${option.value}: ${option.textContent}`);
    expect(labels("settings-app-haldervinor-default_view")).toEqual([
      "kanban: Kanban",
      "list: List",
      "table: Table",
      "timeline: Timeline",
    ]);
    expect(labels("settings-app-corvastine-default_kind")).toEqual([
      "desktop: Desktop",
      "vps: VPS server",
      "ssh: SSH server",
    ]);
  });

  it("saves every module's merged settings with the keyed texts, a font size of 0 as 13 and the chat service's notification state", async () => {
    await renderInLanguage(dom, "hu", <AppsTab />);
    const save = byTestId<HTMLButtonElement>("settings-apps-save")!;
    expect(save.textContent).toBe("Minden mentése");
    await vi.waitFor(() => expect(save.disabled).toBe(false));
    await vi.waitFor(() => expect(byTestId<HTMLInputElement>("settings-notify-notify_dnd")!.checked).toBe(true));
    typeInto(byTestId<HTMLInputElement>("settings-app-lintorve-font_size")!, "0");
    await act(async () => save.click());
    await vi.waitFor(() => expect(byTestId("settings-apps-status")?.textContent).toBe("A modulbeállítások elmentve."));
    const settings = saved[0].sections.app_settings;
    expect(Object.keys(settings).sort()).toEqual(
      ["cobrelane", "corvastine", "haldervinor", "lintorve", "murrowen", "thaddrien", "varmello", "vault"].sort(),
    );
    expect(settings.lintorve.font_size).toBe(13);
    expect(settings.murrowen).toMatchObject({
      default_lang: "de",
      notify_enabled: true,
      notify_scope: "none",
      notify_dnd: true,
      android_bg_service: true,
    });
  });

  it("saves onto the service's current document, keeping what was added after the tab opened", async () => {
    await renderInLanguage(dom, "en", <AppsTab />);
    const save = byTestId<HTMLButtonElement>("settings-apps-save")!;
    await vi.waitFor(() => expect(save.disabled).toBe(false));
    const added = { brindlet_presets: [{ id: "bl-1", name: "Photos" }], transfer_states: [{ id: "job-1" }] };
    profile = { ...profile, theme: "dark", sync_mask: { notes: true }, sections: { ...added } };
    await act(async () => byTestId<HTMLInputElement>("settings-app-lintorve-autosave")!.click());
    await act(async () => save.click());
    await vi.waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0]).toMatchObject({ theme: "dark", sync_mask: { notes: true }, sections: added });
    expect(saved[0].sections.app_settings.lintorve.autosave).toBe(false);
    expect(saved[0].sections.app_settings.murrowen.default_lang).toBe("de");
  });

  it("shows and saves the file manager's switches as the active workspace has them, not the fixed defaults", async () => {
    await renderInLanguage(dom, "en", <AppsTab showHidden={true} defaultVerify={false} defaultConflict="skip" />);
    const save = byTestId<HTMLButtonElement>("settings-apps-save")!;
    await vi.waitFor(() => expect(save.disabled).toBe(false));
    expect(byTestId<HTMLInputElement>("settings-app-varmello-show_hidden")!.checked).toBe(true);
    expect(byTestId<HTMLInputElement>("settings-app-varmello-verify_blake3")!.checked).toBe(false);
    await act(async () => save.click());
    await vi.waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0].sections.app_settings.varmello).toMatchObject({
      show_hidden: true,
      verify_blake3: false,
      default_conflict_policy: "skip",
    });
  });
});
