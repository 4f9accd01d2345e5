import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18nProvider";
import { activeTransferCount, storageMeter, syncPeersSummary, WidgetStrip } from "./WidgetStrip";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("widget rules", () => {
  it("measures the volumes, counts the live transfers and sums the peers", () => {
    expect(storageMeter([])).toEqual({ count: 0, free: null });
    expect(
      storageMeter([
        { uri: "local:///a" },
        { uri: "local:///b", total_bytes: 100, available_bytes: 40 },
        { uri: "local:///c", total_bytes: 10, available_bytes: 1 },
      ]),
    ).toEqual({ count: 3, free: 40 });
    expect(
      activeTransferCount([{ status: "running" }, { status: "queued" }, { status: "paused" }, { status: "completed" }]),
    ).toBe(3);
    expect(syncPeersSummary(null)).toBeNull();
    expect(syncPeersSummary({ peers: [{ online: true }, { online: false }, {}] })).toEqual({ online: 1, total: 3 });
  });
});

describe("the widget strip", () => {
  let container: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    container = document.createElement("div");
    document.body.appendChild(container);
    root = createRoot(container);
    localStorage.setItem("varmello2-lang", "en");
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });
  const render = (pinned: string[], extra: Partial<Parameters<typeof WidgetStrip>[0]> = {}) =>
    act(() =>
      root.render(
        <I18nProvider>
          <WidgetStrip
            pinned={pinned}
            volumes={[{ uri: "local:///", total_bytes: 2048, available_bytes: 1536 }]}
            transfers={[{ status: "running" }]}
            verifyAfterCopy={false}
            workspaceName={null}
            peers={null}
            onOpenSync={() => {}}
            {...extra}
          />
        </I18nProvider>,
      ),
    );
  const text = (id: string) => container.querySelector(`[data-testid="${id}"]`)?.textContent;

  it("shows only the pinned widgets, with their texts", () => {
    render([]);
    expect(container.querySelector('[data-testid="widget-strip"]')).toBeNull();
    render(["storage-meter", "blake3-quickcheck", "sync-pulse"]);
    expect(text("widget-storage-meter")).toBe("Volumes: 1 · 1.5 KB free");
    expect(text("widget-blake3-quickcheck")).toBe("Brisquell: Fast On-the-Fly BLAKE3 · 1");
    expect(text("widget-sync-pulse")).toBe("Default · Daemon Online");
    const onOpenSync = vi.fn();
    render(["sync-pulse", "blake3-quickcheck"], {
      verifyAfterCopy: true,
      workspaceName: "Studio",
      peers: { online: 1, total: 2 },
      onOpenSync,
    });
    expect(text("widget-storage-meter")).toBeUndefined();
    expect(text("widget-blake3-quickcheck")).toBe("Brisquell: BLAKE3 Read-Back ON · 1");
    expect(text("widget-sync-pulse")).toBe("Studio · P2P: 1/2 online");
    act(() => (container.querySelector('[data-testid="widget-sync-pulse"]') as HTMLButtonElement).click());
    expect(onOpenSync).toHaveBeenCalled();
  });
});
