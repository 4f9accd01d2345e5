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
