import { act, useCallback, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";
import { ProfileTab } from "./ProfileTab";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const dom = mountedRoot();
let saved: Doc[] = [];
// The service's document; a test changes it after the tab has read it.
let profile: Doc;
const added = { brindlet_presets: [{ id: "bl-1", name: "Photos" }], transfer_states: [{ id: "job-1" }] };

beforeEach(() => {
  saved = [];
  profile = { id: "p1", sync_mask: { notes: true }, sections: { app_settings: { murrowen: { default_lang: "de" } } } };
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      if (init?.method === "PUT" && String(input).includes("/api/profile/config")) {
        profile = JSON.parse(String(init.body));
        saved.push(profile);
        return new Response(JSON.stringify(profile), { status: 200 });
      }
      return answerByPath({ "/api/profile/config": () => profile, "/api/profile/history": [] })(input);
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

const byTestId = <T extends HTMLElement = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid=${id}]`);

/** The document the service holds once the tab has read its own: another window saved a preset,
 *  a job wrote its backup and the module settings changed. */
const changeServiceDocument = () => {
  profile = {
    ...profile,
    theme: "dark",
    sections: { ...added, app_settings: { murrowen: { default_lang: "sk" } } },
  };
};

describe("the profile tab's save", () => {
  it("puts the edited sync mask on the service's current document", async () => {
    await renderInLanguage(dom, "en", <ProfileTab />);
    const save = () => byTestId<HTMLButtonElement>("settings-profile-save")!;
    await vi.waitFor(() => expect(save().disabled).toBe(false));
    changeServiceDocument();
    await act(async () => byTestId<HTMLInputElement>("settings-mask-projects")!.click());
    await act(async () => save().click());
    await vi.waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0]).toMatchObject({ theme: "dark", sync_mask: { notes: true, projects: false } });
    expect(saved[0].sections).toEqual({ ...added, app_settings: { murrowen: { default_lang: "sk" } } });
    expect(typeof saved[0].cloud_endpoint_url).toBe("string");
    await vi.waitFor(() => expect(byTestId("settings-profile-message")?.textContent).toBe("Profile saved locally."));
  });

  it("keeps the apps tab's unsaved module settings in the dialog's working profile", async () => {
    const edited = { app_settings: { murrowen: { default_lang: "tr" } } };
    let working: Doc | null = null;
    // The dialog's side: the working profile as the apps tab left it, with its module settings edited.
    function Dialog() {
      const [doc, setDoc] = useState<Doc | null>(null);
      working = doc;
      const takeLoaded = useCallback(
        (loaded: Doc) => setDoc((current) => current ?? { ...loaded, sections: { ...loaded.sections, ...edited } }),
        [],
      );
      return <ProfileTab workingProfile={doc} onWorkingChange={setDoc} onProfileLoaded={takeLoaded} />;
    }
    const draw = () => renderInLanguage(dom, "en", <Dialog />);
    await draw();
    await vi.waitFor(() => expect(byTestId<HTMLButtonElement>("settings-profile-save")!.disabled).toBe(false));
    changeServiceDocument();
    await act(async () => byTestId<HTMLButtonElement>("settings-profile-save")!.click());
    await vi.waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0].sections.app_settings).toEqual({ murrowen: { default_lang: "sk" } });
    await vi.waitFor(() => expect(working?.theme).toBe("dark"));
    expect(working!.sections).toEqual({ ...added, ...edited });
  });
});

describe("a restore point's delete", () => {
  // The list the service keeps; a delete it refuses leaves the entry there.
  const entry = { id: "h-1", label: "Before the trip", source: "manual", created_at_ms: 1, size_bytes: 100 };
  it.each([
    ["refused", 500, "History file is locked", ["h-1"]],
    ["taken", 200, null, []],
  ])("that the service %s says so and lists what the service kept", async (_case, status, error, left) => {
    let kept = [entry];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
        const path = new URL(String(input), "http://localhost").pathname;
        if (init?.method === "DELETE" && path === "/api/profile/history/h-1") {
          if (status !== 200) return new Response(JSON.stringify({ ok: false, error }), { status });
          kept = [];
          return new Response(JSON.stringify({ ok: true }), { status });
        }
        return answerByPath({ "/api/profile/config": () => profile, "/api/profile/history": () => kept })(input);
      }),
    );
    await renderInLanguage(dom, "en", <ProfileTab />);
    const row = () => dom.container.querySelector("[data-testid=settings-history-list] li");
    await vi.waitFor(() => expect(row()).not.toBeNull());
    const remove = [...row()!.querySelectorAll("button")].find((button) => button.textContent === "Delete")!;
    await act(async () => remove.click());
    await vi.waitFor(() => expect(byTestId("settings-history-snapshot")?.hasAttribute("disabled")).toBe(false));
    await vi.waitFor(() => expect(byTestId("settings-profile-error")?.textContent ?? null).toBe(error));
    await vi.waitFor(() =>
      expect([...dom.container.querySelectorAll("[data-testid=settings-history-list] li")].length).toBe(left.length),
    );
  });
});
