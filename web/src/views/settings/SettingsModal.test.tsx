import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";
import type { Workspace } from "../../shell/workspaces";
import SettingsModal from "./SettingsModal";
import type { WorkspacesTabProps } from "./WorkspacesTab";
import { typeText } from "../../helpers/view-events.test-support";

const dom = mountedRoot();
let profile: Record<string, unknown> = {};
let updates: Record<string, unknown> = {};

beforeEach(() => {
  profile = { sync_mask: { cloud_sync_enabled: false }, sections: {} };
  updates = { current_version: "2.3.0", update_available: false };
  vi.stubGlobal(
    "fetch",
    vi.fn(answerByPath({ "/api/profile/config": () => profile, "/api/updates/status": () => updates })),
  );
});
afterEach(() => vi.unstubAllGlobals());

const kHome = { id: "home", name: "Home", show_hidden: false, verify_after_copy: true } as Workspace;

function workspacesOf(onUpdateWorkspace = vi.fn()): WorkspacesTabProps {
  return {
    workspaces: [kHome, { id: "work", name: "Work" } as Workspace],
    activeWorkspaceId: "home",
    onCreateWorkspace: vi.fn(),
    onUpdateActiveWorkspace: vi.fn(),
    onSelectWorkspace: vi.fn(),
    onDeleteWorkspace: vi.fn(),
    onUpdateWorkspace,
  };
}

const render = (tab = "general", workspaces = workspacesOf()) =>
  renderInLanguage(dom, "en", <SettingsModal tab={tab} onClose={() => {}} workspaces={workspaces} />);
const byTestId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid=${id}]`);
const sub = (id: string) => byTestId(`settings-tab-sub-${id}`)?.textContent;

describe("the settings navigation", () => {
  it("names each tab with its title and subtitle", async () => {
    await render();
    expect(byTestId("settings-tab-general")?.textContent).toBe("GeneralTheme, language, file commander");
    expect(byTestId("settings-tab-i18n")?.textContent).toBe("Manage languagesLanguages and custom translations");
    expect(sub("support")).toBe("FAQ, diagnostics, contact");
  });

  it.each([
    [{ current_version: "2.3.0", update_available: false, latest_version: "2.3.0" }, "v2.3.0"],
    [{ current_version: "2.3.0", update_available: true, latest_version: "2.4.0" }, "New: 2.4.0"],
  ])("tells the installed version, or the new one when an update is offered (%j)", async (status, expected) => {
    updates = status;
    await render();
    await vi.waitFor(() => expect(sub("updates")).toBe(expected));
  });

  it("keeps the tab the user chose when the frame draws the dialog again, and shows a tab the frame asks for", async () => {
    const chosen = () =>
      dom.container.querySelector(".settings-nav .active, [aria-selected=true]")?.getAttribute("data-testid");
    await render("updates");
    expect(chosen()).toBe("settings-tab-updates");
    await act(async () => byTestId("settings-tab-support")!.click());
    expect(chosen()).toBe("settings-tab-support");
    await render("updates");
    expect(chosen()).toBe("settings-tab-support");
    await render("general");
    expect(chosen()).toBe("settings-tab-general");
  });

  it("marks a profile that syncs with the cloud ON", async () => {
    profile = { sync_mask: { cloud_sync_enabled: true }, sections: {} };
    await render();
    await vi.waitFor(() => expect(byTestId("settings-sync-badge")?.textContent).toBe("ON"));
  });

  it("marks the profile's cloud sync ON or OFF and follows the profile tab's switch", async () => {
    await render("profile");
    await vi.waitFor(() => expect(byTestId("settings-sync-badge")?.textContent).toBe("OFF"));
    await vi.waitFor(() => expect(byTestId("settings-cloud-sync")).not.toBeNull());
    await act(async () => byTestId("settings-cloud-sync")!.click());
    expect(byTestId("settings-sync-badge")?.textContent).toBe("ON");
    expect(byTestId("settings-sync-badge")?.className).toContain("ok");
  });
});

describe("the working profile", () => {
  const ticked = (id: string) => (byTestId(id) as HTMLInputElement | null)?.checked;
  // the boxes wait, disabled, for the document to arrive
  const loaded = () =>
    vi.waitFor(() => expect((byTestId("settings-mask-automations") as HTMLInputElement | null)?.disabled).toBe(false));
  /** Opens the profile tab of a profile that syncs automations, and unticks them without saving. */
  const untickAutomationsSync = async () => {
    profile = { updated_at_ms: 1, sync_mask: { cloud_sync_enabled: false, automations: true }, sections: {} };
    await render("profile");
    await loaded();
    await act(async () => byTestId("settings-mask-automations")!.click());
    expect(ticked("settings-mask-automations")).toBe(false);
  };
  const visitGeneral = async () => {
    await act(async () => byTestId("settings-tab-general")!.click());
    await act(async () => byTestId("settings-tab-profile")!.click());
  };

  it("keeps the profile tab's unsaved changes while the user visits another tab", async () => {
    await untickAutomationsSync();
    await visitGeneral();
    await loaded();
    await act(async () => {});
    expect(ticked("settings-mask-automations")).toBe(false);
  });

  it("keeps the apps tab's unsaved changes too", async () => {
    profile = { updated_at_ms: 1, sync_mask: { cloud_sync_enabled: false }, sections: {} };
    await render("apps");
    const autosave = () => byTestId("settings-app-lintorve-autosave") as HTMLInputElement | null;
    await vi.waitFor(() => expect(byTestId("settings-apps-save")?.hasAttribute("disabled")).toBe(false));
    expect(autosave()?.checked).toBe(true);
    await act(async () => autosave()!.click());
    await act(async () => byTestId("settings-tab-general")!.click());
    await act(async () => byTestId("settings-tab-apps")!.click());
    await vi.waitFor(() => expect(byTestId("settings-apps-save")?.hasAttribute("disabled")).toBe(false));
    await act(async () => {});
    expect(autosave()?.checked).toBe(false);
  });

  it("takes a newer document the service answers when the tab opens again", async () => {
    await untickAutomationsSync();
    profile = { updated_at_ms: 2, sync_mask: { cloud_sync_enabled: false, automations: true }, sections: {} };
    await visitGeneral();
    await vi.waitFor(() => expect(ticked("settings-mask-automations")).toBe(true));
  });
});

describe("closing with unsaved profile or module edits", () => {
  afterEach(() => vi.restoreAllMocks());
  // The service stores what a save sends, as a newer document.
  const storing = () =>
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
        const path = new URL(String(input), "http://localhost").pathname;
        if (path === "/api/profile/config" && init?.method === "PUT")
          profile = { ...JSON.parse(String(init.body)), updated_at_ms: Number(profile.updated_at_ms ?? 0) + 1 };
        const answer = path === "/api/profile/config" ? profile : path === "/api/updates/status" ? updates : {};
        return new Response(JSON.stringify(answer), { status: 200 });
      }),
    );
  const click = (id: string) => act(async () => byTestId(id)!.click());
  const mask = "settings-mask-automations";
  const autosave = "settings-app-lintorve-autosave";
  // the apps tab's save button waits, disabled, for the document to arrive
  const appsSave = "settings-apps-save";
  const ready = (id: string) =>
    vi.waitFor(() => expect((byTestId(id) as HTMLInputElement | null)?.disabled).toBe(false));
  const closeButton = () =>
    dom.container.querySelector<HTMLButtonElement>("[data-testid=settings-modal] [aria-label=Close]")!;

  it.each<[string, string, string, () => Promise<void>, string | null]>([
    ["a mask box ticked", "profile", mask, () => click(mask), "Cloud sync"],
    ["a module setting changed", "apps", appsSave, () => click(autosave), "Modules"],
    ["nothing changed but the document read", "profile", mask, async () => {}, null],
    [
      "a mask box ticked and unticked again",
      "profile",
      mask,
      async () => {
        await click(mask);
        await click(mask);
      },
      null,
    ],
    [
      "a module setting changed and saved",
      "apps",
      appsSave,
      async () => {
        await click(autosave);
        await click(appsSave);
        await vi.waitFor(() => expect(profile.updated_at_ms).toBe(2));
        await act(async () => {});
      },
      null,
    ],
    [
      "a module setting saved while a mask box ticked stays unsaved",
      "apps",
      appsSave,
      async () => {
        await click("settings-tab-profile");
        await ready(mask);
        await click(mask);
        await click("settings-tab-apps");
        await ready(appsSave);
        await click(autosave);
        await click(appsSave);
        await vi.waitFor(() => expect(profile.updated_at_ms).toBe(2));
        await act(async () => {});
      },
      "Cloud sync",
    ],
  ])("with %s, asks first (naming the tab) or closes at once", async (_what, tab, field, edit, asked) => {
    storing();
    profile = { updated_at_ms: 1, sync_mask: { cloud_sync_enabled: false, automations: true }, sections: {} };
    const onClose = vi.fn();
    const ask = vi.spyOn(window, "confirm").mockReturnValueOnce(false);
    await renderInLanguage(dom, "en", <SettingsModal tab={tab} onClose={onClose} workspaces={workspacesOf()} />);
    await ready(field);
    await edit();
    await act(async () => closeButton().click());
    if (asked === null) {
      expect(ask).not.toHaveBeenCalled();
      expect(onClose).toHaveBeenCalledTimes(1);
      return;
    }
    expect(ask).toHaveBeenCalledWith(`Unsaved changes in "${asked}". Close without saving?`);
    expect(onClose).not.toHaveBeenCalled();
    ask.mockReturnValueOnce(true);
    await act(async () => closeButton().click());
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("what is typed and not saved, across a visit to another tab", () => {
  const field = (selector: string) => dom.container.querySelector<HTMLInputElement | HTMLTextAreaElement>(selector);
  const type = (element: HTMLInputElement | HTMLTextAreaElement | null, text: string) => typeText(element!, text);
  const relay = () => field("[data-testid=settings-network] .settings-form input");
  it.each<[string, string, () => Promise<void>, () => void]>([
    [
      "a network mode chosen and an address typed",
      "general",
      async () => {
        await act(async () => byTestId("settings-mode-custom_self_hosted")!.click());
        await type(relay(), "https://relay.example.org");
      },
      () => {
        expect((byTestId("settings-mode-custom_self_hosted") as HTMLInputElement).checked).toBe(true);
        expect(relay()?.value).toBe("https://relay.example.org");
      },
    ],
    [
      "a workspace being edited",
      "workspaces",
      async () => {
        await act(async () => byTestId("settings-ws-edit-work")!.click());
        await type(field("[data-testid=ws-edit-name]"), "Work (renamed)");
      },
      () => expect(field("[data-testid=ws-edit-name]")?.value).toBe("Work (renamed)"),
    ],
    [
      "a support ticket being written",
      "support",
      async () => {
        await type(field("[data-testid=settings-ticket-title]"), "Crash on start");
        await type(field("[data-testid=settings-tickets] textarea"), "It stops at once.");
      },
      () => {
        expect(field("[data-testid=settings-ticket-title]")?.value).toBe("Crash on start");
        expect(field("[data-testid=settings-tickets] textarea")?.value).toBe("It stops at once.");
      },
    ],
  ])("keeps %s", async (_what, tab, fill, check) => {
    await render(tab);
    await act(async () => {});
    await fill();
    await act(async () => byTestId("settings-tab-updates")!.click());
    await act(async () => byTestId(`settings-tab-${tab}`)!.click());
    await act(async () => {});
    check();
  });
});

describe("the support ticket being written", () => {
  it("is still there when the settings open again (the FAQ closes them, its need-more opens them)", async () => {
    const title = () => dom.container.querySelector<HTMLInputElement>("[data-testid=settings-ticket-title]");
    await render("support");
    await typeText(title()!, "Sync stops");
    act(() => dom.root.render(null));
    await render("support");
    expect(title()?.value).toBe("Sync stops");
  });
});

describe("the file manager's defaults", () => {
  it("go to the active workspace from the general tab and the apps tab", async () => {
    const update = vi.fn();
    await render("general", workspacesOf(update));
    await act(async () => byTestId("settings-show-hidden")!.click());
    expect(update).toHaveBeenLastCalledWith(kHome, { show_hidden: true });
    await act(async () => byTestId("settings-verify")!.click());
    expect(update).toHaveBeenLastCalledWith(kHome, { verify_after_copy: false });
    await act(async () => byTestId("settings-tab-apps")!.click());
    await act(async () => byTestId("settings-app-varmello-show_hidden")!.click());
    expect(update).toHaveBeenLastCalledWith(kHome, { show_hidden: true });
  });

  it("show the active workspace's values", async () => {
    await render("general", { ...workspacesOf(), workspaces: [{ ...kHome, show_hidden: true }] });
    expect((byTestId("settings-show-hidden") as HTMLInputElement).checked).toBe(true);
    expect((byTestId("settings-verify") as HTMLInputElement).checked).toBe(true);
  });
});
