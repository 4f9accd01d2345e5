// Smart copy's queue in the frame: the transfer jobs the frame reads at its start, and what the
// queue tells when that read failed.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { Frame } from "../../shell/Frame";
import { parsePageAddress } from "../../shell/modes";
import { resetConnectionForTest } from "../../shell/connection";
import { stubServiceLinks } from "../../shell/service-stubs.test-support";

// The view and the queue's parts are imported with the file: a cold first import on a machine busy
// with the whole suite takes longer than a test should wait for it.
await Promise.all([
  import("./BrindletView"),
  import("./SmartCopy"),
  import("../commander/Commander"),
  import("../commander/CommanderDialogs"),
]);

/** A folder of one file, as the service lists it. */
const kListing = {
  uri: "local:///home/me",
  parent_uri: "local:///home",
  entries: [
    {
      uri: "local:///home/me/report.pdf",
      name: "report.pdf",
      path: "/home/me/report.pdf",
      extension: "pdf",
      is_dir: false,
      is_archive: false,
      size: 2048,
      modified_ms: 0,
    },
  ],
};

/** A running copy of one file, as the service lists it. */
const kJob = {
  id: "job-7",
  mode: "copy",
  status: "running",
  label: "Holiday photos",
  total_files: 1,
  completed_files: 0,
  failed_files: 0,
  skipped_files: 0,
  bytes_done: 0,
  total_bytes: 4096,
  source_summary: "/home/me/photos",
  dest_dir: "/media/usb",
};

/** How the service answers the list of transfer jobs; every other request answers an empty list. */
let transfersAnswer: () => Promise<Response>;
let transferReads = 0;
const kAnswers = {
  // the service's own failure, in Hungarian, with its English twin in the transfers' texts
  failed: async () => new Response(JSON.stringify({ ok: false, error: "I/O hiba" }), { status: 500 }),
  unreachable: async () => {
    throw new TypeError("Failed to fetch");
  },
  empty: async () => new Response("[]", { status: 200 }),
  oneJob: async () => new Response(JSON.stringify([kJob]), { status: 200 }),
};

beforeEach(() => {
  resetConnectionForTest();
  localStorage.clear();
  localStorage.setItem(
    "quendrial-alpha-terms-acceptance-v1",
    JSON.stringify({ accepted: true, terms_version: "2026.05-alpha" }),
  );
  transferReads = 0;
  stubServiceLinks(async () => new Response("[]", { status: 200 }));
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL) => {
      const path = new URL(String(input), "http://localhost").pathname;
      if (path === "/api/vfs/list") return new Response(JSON.stringify(kListing), { status: 200 });
      if (path !== "/api/transfers") return new Response("[]", { status: 200 });
      transferReads += 1;
      return transfersAnswer();
    }),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
});
const dom = mountedRoot();

const byTestId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);

/** The frame on smart copy (the module, or the file commander's F5 dialog over a file), its queue
 *  shown once the start's reads are done. */
async function openQueue(where: "module" | "dialog" = "module") {
  await renderInLanguage(dom, "en", <Frame address={parsePageAddress(where === "module" ? "?app=brindlet" : "")} />);
  await vi.waitFor(() => expect(transferReads).toBe(1));
  if (where === "dialog") {
    await vi.waitFor(() =>
      expect(dom.container.querySelector("[data-testid=pane-left]")?.textContent).toContain("report.pdf"),
    );
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "F5", code: "F5" })));
  }
  await vi.waitFor(() => expect(byTestId("bc-tab-queue")).not.toBeNull());
  await act(async () => byTestId("bc-tab-queue")!.click());
  return () => byTestId("bc-queue")!;
}

describe("smart copy's queue in the frame", () => {
  it.each([
    ["the service refuses the list", kAnswers.failed, "I/O error"],
    ["the service cannot be reached", kAnswers.unreachable, "The local service cannot be reached."],
  ])("when %s, it tells why with a retry instead of the empty queue's text", async (_, answer, why) => {
    transfersAnswer = answer;
    const queue = await openQueue();
    await vi.waitFor(() => expect(byTestId("read-failure")?.textContent).toContain(why));
    expect(queue().textContent).not.toContain("No transfer jobs in queue yet.");

    // the retry reads the jobs again and shows them
    transfersAnswer = kAnswers.oneJob;
    await act(async () => byTestId("read-failure-retry")!.click());
    await vi.waitFor(() =>
      expect(queue().querySelector("[data-testid=bc-job]")?.getAttribute("data-id")).toBe("job-7"),
    );
    expect(transferReads).toBe(2);
    expect(byTestId("read-failure")).toBeNull();
  });

  it("the file commander's copy dialog tells the failure in its queue too, and its retry reads the jobs", async () => {
    transfersAnswer = kAnswers.failed;
    const queue = await openQueue("dialog");
    await vi.waitFor(() => expect(byTestId("read-failure")?.textContent).toContain("I/O error"));
    expect(queue().textContent).not.toContain("No transfer jobs in queue yet.");
    transfersAnswer = kAnswers.empty;
    await act(async () => byTestId("read-failure-retry")!.click());
    await vi.waitFor(() => expect(queue().textContent).toContain("No transfer jobs in queue yet."));
    expect(byTestId("read-failure")).toBeNull();
  });

  it("an empty queue that was read keeps its empty text and shows no failure", async () => {
    transfersAnswer = kAnswers.empty;
    const queue = await openQueue();
    await vi.waitFor(() => expect(queue().textContent).toContain("No transfer jobs in queue yet."));
    expect(byTestId("read-failure")).toBeNull();
  });
});
