import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { Workspace } from "../../shell/workspaces";
import type { Manifest, RegistryAnswer } from "./store-catalog";
import type { StoreModalProps } from "./StoreModal";
import { click, settle } from "../../helpers/view-events.test-support";

// The registry answers queued per load; every load's force flag is kept.
// An answer may be held (a promise the test resolves when it wants).
const registry = vi.hoisted(() => ({
  answers: [] as Array<RegistryAnswer | Promise<RegistryAnswer>>,
  forced: [] as boolean[],
}));
vi.mock("./store-catalog", async (original) => ({
  ...(await original<typeof import("./store-catalog")>()),
  loadRegistry: async ({ force = false }: { force?: boolean } = {}) => {
    registry.forced.push(force);
    return (await registry.answers.shift()) ?? { items: [], fetchedAt: "", source: "error" };
  },
}));
const downloads = vi.hoisted(() => [] as Array<[string, string]>);
vi.mock("../../helpers/saveFile", async (original) => ({
  ...(await original<typeof import("../../helpers/saveFile")>()),
  downloadText: (name: string, text: string) => downloads.push([name, text]),
}));
vi.mock("../../shell/bridge/commands", () => ({ openExternal: () => true, openAppWindow: async () => {} }));

const { default: StoreModal } = await import("./StoreModal");
const dom = mountedRoot();

const byTestId = <T extends Element>(id: string) => dom.container.querySelector<T>(`[data-testid=${id}]`);
const card = (testId: string, id: string) => dom.container.querySelector(`[data-testid=${testId}][data-id="${id}"]`);
const message = () => byTestId("store-message")?.textContent;

const manifest = (fields: Partial<Manifest>): Manifest => ({
  id: "m1",
  kind: "app",
  name: "Registry App",
  version: "1.0.0",
  permissions: [],
  ...fields,
});
const live = (items: Manifest[]): RegistryAnswer => ({ items, fetchedAt: "now", source: "live" });

function props(overrides: Partial<StoreModalProps> = {}): StoreModalProps {
  const workspace: Workspace = { id: "ws1", name: "Árvíztűrő Team", installed_apps: [], pinned_widgets: [] };
  return {
    workspaces: [workspace],
    activeWorkspaceId: "ws1",
    favorites: [],
    onSelectWorkspace: () => {},
    onToggleApp: () => {},
    onToggleWidget: () => {},
    onToggleFavorite: () => {},
    onOpenApp: () => {},
    onOpenWebApp: () => {},
    onInstallTemplate: async () => null,
    onInstallRegistryWorkspace: async () => true,
    onExportWorkspace: async () => ({ bundle: 1 }),
    onClose: () => {},
    ...overrides,
  };
}
async function draw(overrides: Partial<StoreModalProps> = {}) {
  await renderInLanguage(dom, "en", <StoreModal {...props(overrides)} />);
  await settle();
}

beforeEach(() => {
  registry.answers = [];
  registry.forced = [];
  downloads.length = 0;
});

describe("the registry", () => {
  it("is read once on opening, listed first, and the refresh forces a reload that says when it was live", async () => {
    registry.answers = [live([manifest({ id: "r1" }), manifest({ id: "r2", name: "Second" })])];
    await draw();
    expect(registry.forced).toEqual([false]);
    expect(dom.container.querySelector(".store-heading")!.textContent).toBe("Registry (2)");
    expect(byTestId("store-refresh")!.textContent).toContain("Live Registry");
    registry.answers = [{ items: [], fetchedAt: "", source: "error", error: "HTTP 500" }];
    await click(byTestId("store-refresh"));
    expect(registry.forced).toEqual([false, true]);
    // An empty answer leaves the list as it was.
    expect(dom.container.querySelectorAll("[data-testid=store-registry-card]")).toHaveLength(2);
    expect(byTestId("store-refresh")!.textContent).toContain("Refresh");
  });

  it("drops digital goods and desktop-only items in the store edition", async () => {
    registry.answers = [
      live([
        manifest({ id: "ok" }),
        manifest({ id: "digital", commerceKind: "digital_goods" }),
        manifest({ id: "desktop", mobileSupported: false }),
      ]),
    ];
    await draw({ storeEdition: true });
    const ids = [...dom.container.querySelectorAll("[data-testid=store-registry-card]")].map((c) =>
      c.getAttribute("data-id"),
    );
    expect(ids).toEqual(["ok"]);
  });

  it("keeps a registry workspace's button off while it is created and says nothing when that fails", async () => {
    registry.answers = [live([manifest({ id: "ws-item", kind: "workspace", name: "Shared desk" })])];
    let finish: (ok: boolean) => void = () => {};
    await draw({ onInstallRegistryWorkspace: () => new Promise<boolean>((resolve) => (finish = resolve)) });
    const button = card("store-registry-card", "ws-item")!.querySelector<HTMLButtonElement>(".store-actions button")!;
    expect(button.textContent).toBe("Create Workspace");
    await click(button);
    expect(button.disabled).toBe(true);
    await act(async () => finish(false));
    await settle();
    expect(button.disabled).toBe(false);
    expect(message()).toBeUndefined();
  });

  it("leaves no older success on show when a later registry workspace fails", async () => {
    registry.answers = [live([manifest({ id: "ws-item", kind: "workspace", name: "Shared desk" })])];
    const answers = [true, false];
    await draw({ onInstallRegistryWorkspace: async () => answers.shift()! });
    const button = card("store-registry-card", "ws-item")!.querySelector<HTMLButtonElement>(".store-actions button")!;
    await click(button);
    expect(message()).toBe('Workspace "Shared desk" created!');
    await click(button);
    expect(message()).toBeUndefined();
    expect(button.disabled).toBe(false);
  });

  it("keeps the forced refresh's list when the opening's read answers after it", async () => {
    let release: (answer: RegistryAnswer) => void = () => {};
    registry.answers = [
      new Promise<RegistryAnswer>((resolve) => (release = resolve)),
      live([manifest({ id: "fresh", name: "Fresh" })]),
    ];
    await draw();
    await click(byTestId("store-refresh"));
    expect(card("store-registry-card", "fresh")).not.toBeNull();
    await act(async () => release({ items: [manifest({ id: "stale" })], fetchedAt: "", source: "cache" }));
    await settle();
    expect(card("store-registry-card", "stale")).toBeNull();
    expect(card("store-registry-card", "fresh")).not.toBeNull();
    expect(byTestId("store-refresh")!.textContent).toContain("Live Registry");
  });
});

describe("built-in items", () => {
  it("create one workspace at a time: clicks while a template installs send nothing", async () => {
    const asked: string[] = [];
    let finish: (error: string | null) => void = () => {};
    await draw({
      onInstallTemplate: (item) => {
        asked.push(item.id);
        return new Promise<string | null>((resolve) => (finish = resolve));
      },
    });
    const templates = [...dom.container.querySelectorAll<HTMLButtonElement>("[data-testid=store-template]")];
    expect(templates.length).toBeGreaterThan(1);
    await click(templates[0]);
    await click(templates[0]);
    await click(templates[1]);
    expect(asked).toHaveLength(1);
    expect(templates.every((button) => button.disabled)).toBe(true);
    await act(async () => finish(null));
    await settle();
    expect(asked).toHaveLength(1);
    expect(templates.every((button) => !button.disabled)).toBe(true);
  });

  // Closed while a workspace was being made, the dialog opened again would offer the install anew
  // and make the workspace twice: it stays open until the answer is in.
  it.each(["Escape", "the close button", "a click outside"])(
    "stays open on %s while a template installs, and closes once it is done",
    async (how) => {
      let finish: (error: string | null) => void = () => {};
      const onClose = vi.fn();
      await draw({ onClose, onInstallTemplate: () => new Promise<string | null>((resolve) => (finish = resolve)) });
      const close = async () => {
        if (how === "Escape")
          await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
        else if (how === "the close button")
          await click(dom.container.querySelector<HTMLElement>("[data-testid=store-modal] .icon-button")!);
        else
          await act(async () => {
            const backdrop = dom.container.querySelector<HTMLElement>(".modal-backdrop")!;
            backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
          });
      };
      await click(dom.container.querySelector<HTMLButtonElement>("[data-testid=store-template]")!);
      await close();
      expect(onClose).not.toHaveBeenCalled();
      await act(async () => finish(null));
      await settle();
      await close();
      expect(onClose).toHaveBeenCalledTimes(1);
    },
  );

  it("report a template's install and its failure", async () => {
    let answer: string | null = null;
    await draw({ onInstallTemplate: async () => answer });
    const template = card("store-card", "ws-tpl-ai-research")!.querySelector("[data-testid=store-template]");
    await click(template);
    expect(message()).toMatch(/^Workspace template ".+" installed and activated!$/);
    answer = "quota exceeded";
    await click(template);
    expect(message()).toBe("Template error: quota exceeded");
  });

  it("tell where a data source is attached", async () => {
    await draw();
    const attach = [...card("store-card", "ds-corporate-kb")!.querySelectorAll(".store-actions button")].at(-1);
    await click(attach);
    expect(message()).toMatch(/^".+" can be attached under Settings → Workspaces → Protected Data Sources\.$/);
  });
});

describe("export", () => {
  it("downloads the bundle as indented JSON named after the workspace, each non-ASCII letter a hyphen", async () => {
    await draw();
    await click(byTestId("store-export"));
    expect(downloads).toEqual([["-rv-zt-r-team-marketplace-bundle.json", '{\n  "bundle": 1\n}']]);
    expect(message()).toBe(
      '"Árvíztűrő Team" exported as Marketplace bundle (with permissions and protected data source declarations)!',
    );
  });

  it("shows the export error", async () => {
    await draw({
      onExportWorkspace: async () => {
        throw new Error("not allowed");
      },
    });
    await click(byTestId("store-export"));
    expect(downloads).toEqual([]);
    expect(message()).toBe("Export error: not allowed");
  });
});

describe("pages", () => {
  it("opens on the catalogue and shows the quality standard on its own page", async () => {
    await draw();
    expect(byTestId("store-standard")).toBeNull();
    await click(byTestId("store-page-standard"));
    expect(byTestId("store-standard")!.textContent).toContain("quendrial-plugin.json");
    expect(byTestId("store-card")).toBeNull();
  });
});
