import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";
import { SupportTab } from "./SupportTab";

const dom = mountedRoot();
let allFiles = false;

beforeEach(() => {
  allFiles = false;
  vi.stubGlobal(
    "fetch",
    vi.fn(
      answerByPath({
        "/api/diagnostics": { version: "2.32.0", storage: { home_readable: true, volumes_count: 2 } },
        "/api/tickets": [],
      }),
    ),
  );
});
afterEach(() => {
  delete window.QuendrialAndroid;
  vi.unstubAllGlobals();
});

const byTestId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid=${id}]`);

describe("the support tab on the mobile host", () => {
  it("offers the all-files permission while it is missing, and reads the device again after asking", async () => {
    const ask = vi.fn(() => {
      allFiles = true;
      return true;
    });
    window.QuendrialAndroid = {
      getDeviceDiagnosticsJson: () =>
        JSON.stringify({ manufacturer: "Fairphone", model: "FP5", all_files_access: allFiles }),
      requestStoragePermission: ask,
    };
    await renderInLanguage(dom, "en", <SupportTab />);
    await vi.waitFor(() => expect(byTestId("support-chip-storage")?.textContent).toBe("Missing (All Files)"));
    expect(byTestId("support-chip-version")?.textContent).toBe("v2.32.0 · Fairphone FP5");
    await act(async () => byTestId("support-storage-permission")!.querySelector("button")!.click());
    expect(ask).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(byTestId("support-chip-storage")?.textContent).toBe("Granted (2)"));
    expect(byTestId("support-storage-permission")).toBeNull();
  });

  it("shows the service's home folder state elsewhere", async () => {
    await renderInLanguage(dom, "en", <SupportTab />);
    await vi.waitFor(() => expect(byTestId("support-chip-storage")?.textContent).toBe("Readable (2)"));
    expect(byTestId("support-storage-permission")).toBeNull();
  });
});
