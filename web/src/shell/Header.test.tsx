import { act, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18nProvider";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { Header, type HeaderProps } from "./Header";

const dom = mountedRoot({ language: "en" });
const show = (node: ReactNode) => act(() => dom.root.render(<I18nProvider>{node}</I18nProvider>));
const button = (id: string) => dom.container.querySelector<HTMLButtonElement>(`[data-testid=${id}]`)!;

function mount(extra: Partial<HeaderProps>) {
  const props: HeaderProps = {
    activeModule: "varmello",
    theme: "light",
    networkMode: "standard",
    version: null,
    phone: false,
    authStatus: null,
    onAuthStatus: vi.fn(),
    showToast: vi.fn(),
    onToggleTheme: vi.fn(),
    onPalette: vi.fn(),
    onHelp: vi.fn(),
    onAbout: vi.fn(),
    onWizard: vi.fn(),
    onSettings: vi.fn(),
    ...extra,
  };
  show(<Header {...props} />);
  return props;
}

describe("the header's search", () => {
  it("searches this workspace until everywhere is chosen, then the vault's search", () => {
    const props = mount({ onVaultSearch: vi.fn() });
    expect(button("header-scope-workspace").className).toBe("header-scope on");
    act(() => button("header-search").click());
    expect(props.onPalette).toHaveBeenCalledTimes(1);
    act(() => button("header-scope-everywhere").click());
    expect(props.onVaultSearch).toHaveBeenCalledTimes(1);
    expect(button("header-scope-everywhere").className).toBe("header-scope on");
    expect(button("header-scope-workspace").className).toBe("header-scope");
    act(() => button("header-search").click());
    expect(props.onVaultSearch).toHaveBeenCalledTimes(2);
    act(() => button("header-scope-workspace").click());
    expect(props.onPalette).toHaveBeenCalledTimes(2);
  });

  it("without a vault search, everywhere opens the palette too", () => {
    const props = mount({});
    act(() => button("header-scope-everywhere").click());
    act(() => button("header-search").click());
    expect(props.onPalette).toHaveBeenCalledTimes(2);
  });
});

describe("the header's sync state", () => {
  it("colours the bar by the sync state and hides it while the deck is open", () => {
    mount({ syncState: "conflict" });
    expect(dom.container.querySelector("header")?.getAttribute("data-sync-state")).toBe("conflict");
    expect(button("header-sync-bar")).not.toBeNull();
    mount({ syncState: "conflict", deckOpen: true, onDeck: vi.fn() });
    expect(button("header-sync-bar")).toBeNull();
  });

  it("in the local-only mode the sync pill is the offline shield even with a conflict, and opens the network settings", () => {
    const props = mount({ networkMode: "local_only", syncState: "conflict", onSyncCentre: vi.fn() });
    expect(button("header-cloud")).toBeNull();
    expect(button("header-offline-shield").textContent).toContain("Offline · 0 B");
    act(() => button("header-offline-shield").click());
    expect(props.onSettings).toHaveBeenCalledWith("general");
    expect(props.onSyncCentre).not.toHaveBeenCalled();
  });

  it("the version button opens the updates and marks an available update", () => {
    const props = mount({
      updateStatus: { update_available: true, latest_version: "3.0.0", current_version: "2.9.0" },
    });
    expect(button("header-version").textContent).toBe("v2.9.0!");
    expect(button("header-version").title).toBe("New version available: 3.0.0 — Click to update!");
    act(() => button("header-version").click());
    expect(props.onSettings).toHaveBeenCalledWith("updates");
  });
});

describe("the storage capsule", () => {
  it("draws the local and cloud rings, the cloud's dashed with its icon while it has no percent", () => {
    mount({
      onSyncCentre: vi.fn(),
      primaryVolume: { label: "Home", used: 93, total: 100 },
      cloudQuota: { connected: false, totalBytes: 0, usedBytes: null },
    });
    const local = button("header-ring-local");
    expect(local.textContent).toBe("93%");
    expect(local.querySelector(".ring-gauge")?.getAttribute("data-percent")).toBe("93");
    const cloud = button("header-ring-cloud");
    expect(cloud.querySelector(".ring-gauge")?.getAttribute("data-percent")).toBe("");
    expect(cloud.querySelector(".ring-gauge-icon svg")).not.toBeNull();
    expect(button("header-storage").title).toBe("Home: 93 B / 100 B (93% used) · Cloud: 0 Tokens — Click for details");
  });
});

describe("the phone header's ring", () => {
  it.each([
    [{ authenticated: true }, "40%"],
    [null, "93%"],
  ])("with the sign-in %j shows %s and opens the deck's storage", (authStatus, text) => {
    const props = mount({
      phone: true,
      onDeckTab: vi.fn(),
      authStatus,
      primaryVolume: { label: "Home", used: 93, total: 100 },
      cloudQuota: { connected: true, totalBytes: 100, usedBytes: 40 },
    });
    expect(button("header-phone-ring").textContent).toBe(text);
    act(() => button("header-phone-ring").click());
    expect(props.onDeckTab).toHaveBeenCalledWith("storage");
  });

  it("in the local-only mode it is locked with the offline title, and a conflict sends it to the sync tab", () => {
    const props = mount({ phone: true, onDeckTab: vi.fn(), networkMode: "local_only", syncState: "conflict" });
    expect(button("header-phone-ring").className).toContain("locked");
    expect(button("header-phone-ring").title).toBe("Offline Shield Active (0 internet) · Zozuz Deck");
    act(() => button("header-phone-ring").click());
    expect(props.onDeckTab).toHaveBeenCalledWith("sync");
  });

  it("names the workspace in the page's language, as the rail and the strip do", () => {
    mount({ phone: true, onDeckTab: vi.fn(), workspaceName: "Alapértelmezett munkaterület" });
    expect(button("header-phone-workspace").textContent).toBe("Default workspace");
    mount({ phone: true, onDeckTab: vi.fn(), workspaceName: "Studio" });
    expect(button("header-phone-workspace").textContent).toBe("Studio");
  });
});
