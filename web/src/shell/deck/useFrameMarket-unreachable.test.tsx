// A web address opened while the web tabs' script cannot be fetched (the service gone).
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { hookProbe } from "../../helpers/hook-probe.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { english, englishWith } from "../../i18n/fixed-language.test-support";
import { useFrameMarket } from "./useFrameMarket";

vi.mock("../../views/skarvel/web-tabs", () => {
  throw new Error("Failed to fetch dynamically imported module");
});

const dom = mountedRoot({ clearStorage: true, language: "en" });
const probe = hookProbe<ReturnType<typeof useFrameMarket>>();

describe("opening a web address", () => {
  it("says that the service cannot be reached when the web tabs' script cannot be fetched", async () => {
    const toasts: string[] = [];
    const open = vi.fn();
    const useMarket = () =>
      useFrameMarket({
        workspaces: [],
        activeWorkspaceId: "default",
        setWorkspaces: () => {},
        applyWorkspace: () => {},
        saveActiveWorkspace: () => {},
        favorites: {},
        setFavorites: () => {},
        open,
        showToast: (text) => toasts.push(text),
        tr: english,
        trf: englishWith,
        isHu: false,
        current: {},
        phone: false,
      });
    act(() => dom.root.render(<probe.Probe hook={useMarket} />));
    act(() => probe.seen.current.openWebAddress("https://example.org/", "Example"));
    await vi.waitFor(() => expect(toasts).toEqual(["The local service cannot be reached."]));
    expect(open).not.toHaveBeenCalled();
    expect(probe.seen.current.webTabs.tabs).toEqual([]);
  });
});
