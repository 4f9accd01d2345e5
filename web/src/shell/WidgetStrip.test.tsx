import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { activeTransferCount, storageMeter, syncPeersSummary, WidgetStrip } from "./WidgetStrip";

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
  const dom = mountedRoot({ language: "en" });
  const render = (pinned: string[], extra: Partial<Parameters<typeof WidgetStrip>[0]> = {}) =>
    drawTranslated(
      dom,
      <WidgetStrip
        pinned={pinned}
        volumes={[{ uri: "local:///", total_bytes: 2048, available_bytes: 1536 }]}
        transfers={[{ status: "running" }]}
        verifyAfterCopy={false}
        workspaceName={null}
        peers={null}
        onOpenSync={() => {}}
        {...extra}
      />,
    );
  const text = (id: string) => dom.container.querySelector(`[data-testid="${id}"]`)?.textContent;

  it("shows only the pinned widgets, with their texts", () => {
    render([]);
    expect(dom.container.querySelector('[data-testid="widget-strip"]')).toBeNull();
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
    act(() => (dom.container.querySelector('[data-testid="widget-sync-pulse"]') as HTMLButtonElement).click());
    expect(onOpenSync).toHaveBeenCalled();
  });

  it("names the service's default workspace in the page's language", () => {
    render(["sync-pulse"], { workspaceName: "Alapértelmezett munkaterület" });
    expect(text("widget-sync-pulse")).toBe("Default workspace · Daemon Online");
  });
});
