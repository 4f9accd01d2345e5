import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { byTestId as inScope, click, settle } from "../../helpers/view-events.test-support";
import { RequestFailure } from "../../shell/connection";
import type { SyncCentreProps } from "./SyncCentre";
import { kDismissKey } from "./sync-centre-rules";
import { formatDateTime } from "../../helpers/format";

type Doc = Record<string, unknown>;

// The service as the centre sees it; each test sets the profile, the history and the push's answer.
let profile: Doc;
let history: Doc[];
let pushAnswer: (body: Doc) => Promise<Doc>;
let restored: Doc;
const calls: Array<[string, unknown]> = [];
vi.mock("../../shell/api", () => ({
  api: {
    profileGet: async () => profile,
    profileHistoryList: async () => history,
    profilePut: async (options: { body: Doc }) => {
      calls.push(["save", options.body]);
      return { ...options.body, etag: '"abcdef123456"' };
    },
    profileCloudPush: (options: { body: Doc }) => {
      calls.push(["push", options.body]);
      return pushAnswer(options.body);
    },
    profileCloudPull: async () => {
      calls.push(["pull", null]);
      return { ...profile, theme: "dark" };
    },
    profileHistoryCreate: async (options: { body: Doc }) => {
      calls.push(["checkpoint", options.body]);
      return {};
    },
    profileHistoryRestore: async (id: string) => {
      calls.push(["restore", id]);
      return restored;
    },
  },
}));

const { SyncCentre } = await import("./SyncCentre");
const { forgetKeptState } = await import("../../helpers/kept-state");
const dom = mountedRoot({ clearStorage: true });
const applied: Doc[] = [];
const byTestId = <T extends Element = HTMLElement>(id: string) => inScope<T>(dom.container, id);

async function draw(extra: Partial<SyncCentreProps> = {}, lang = "en") {
  const props: SyncCentreProps = {
    authenticated: true,
    desktop: true,
    cloudTotalBytes: 0,
    cloudUsedBytes: 0,
    onSignIn: () => {},
    onApplyProfile: (doc) => applied.push(doc),
    ...extra,
  };
  await renderInLanguage(dom, lang, <SyncCentre {...props} />);
  await settle();
}

const ticked = () =>
  [...dom.container.querySelectorAll<HTMLInputElement>(".settings-form input[type=checkbox]")].map(
    (box) => box.checked,
  );
const entry = (n: number): Doc => ({
  id: `snapshot-${n}-long-id`,
  created_at_ms: 1_700_000_000_000 + n,
  source: n % 2 ? "cloud_push" : "manual",
  label: `Point ${n}`,
  size_bytes: 2048,
  summary: { total_items: n },
});
const activeProfile = () => ({ etag: '"0123456789"', updated_at_ms: 5, sync_mask: { cloud_sync_enabled: true } });

beforeEach(() => {
  calls.length = 0;
  applied.length = 0;
  profile = { etag: "", updated_at_ms: 1 };
  history = [];
  pushAnswer = async () => ({ ...profile, sync_mask: { cloud_sync_enabled: true } });
  restored = {};
  forgetKeptState();
});

describe("the sign-in card", () => {
  it.each([
    ["never dismissed", null, true],
    ["dismissed a day ago", 1, false],
    ["dismissed eight days ago", 8, true],
  ])("offers to stay local when %s", async (_case, daysAgo, shown) => {
    if (daysAgo !== null) localStorage.setItem(kDismissKey, String(Date.now() - daysAgo * 86_400_000));
    await draw({ authenticated: false });
    expect(Boolean(byTestId("sync-stay-local"))).toBe(shown);
  });

  it("stores the time of staying local and hides the button", async () => {
    await draw({ authenticated: false });
    await click(byTestId("sync-stay-local"));
    expect(byTestId("sync-stay-local")).toBeNull();
    expect(Number(localStorage.getItem(kDismissKey))).toBeGreaterThan(Date.now() - 60_000);
  });
});

describe("the set-up wizard", () => {
  it("starts with every row ticked for a profile without a mask, and estimates the preferences alone", async () => {
    await draw();
    expect(ticked()).toEqual(Array(14).fill(true));
    await click(byTestId("sync-preset-prefs"));
    expect(ticked().filter(Boolean)).toHaveLength(5);
    expect(byTestId("sync-estimate").textContent).toBe("~0.1 MB / 100 MB");
  });

  it("leaves the drives row out off the desktop", async () => {
    await draw({ desktop: false });
    expect(ticked()).toHaveLength(13);
  });

  it("saves the profile with the edited mask and pushes it with an empty body", async () => {
    const toasts: string[] = [];
    await draw({ onToast: (text) => toasts.push(text) });
    await click(byTestId("sync-preset-prefs"));
    await click(byTestId("sync-enable"));
    const [[, saved], push] = calls as Array<[string, Doc]>;
    expect((saved.sync_mask as Doc).cloud_sync_enabled).toBe(true);
    expect((saved.sync_mask as Doc).projects).toBe(false);
    expect(push).toEqual(["push", {}]);
    expect(byTestId("sync-centre-active")).not.toBeNull();
    expect(byTestId("sync-notice").textContent).toBe("Synced to Quendrial Zozuz cloud!");
    expect(toasts).toEqual(["Synced to Quendrial Zozuz cloud!"]);
  });
});

describe("the active centre", () => {
  it("shows usage with the etag, a conflict's equal counts as '=', and resolves it with a forced push", async () => {
    profile = activeProfile();
    const summary = { workspaces: 2, projects: 3, notes: 0, drives: 1, agents: 4, total_items: 10 };
    pushAnswer = async (body) => {
      if (body.force) return { ...profile };
      throw new RequestFailure("conflict", 409, {
        conflict: { reason: "The cloud copy is newer.", local_summary: summary, remote_summary: summary },
      });
    };
    const toasts: string[] = [];
    await draw({ cloudUsedBytes: 1_572_864, cloudTotalBytes: 104_857_600, onToast: (text) => toasts.push(text) });
    expect(byTestId("sync-usage").textContent).toBe("1.5MB / 100MB · ETag 01234567");
    await click(byTestId("sync-push"));
    expect(byTestId("sync-notice").textContent).toBe("Sync conflict — resolve in the Sync tab!");
    expect(toasts).toEqual(["Sync conflict — resolve in the Sync tab!"]);
    const cells = [...byTestId("sync-conflict").querySelectorAll("tbody tr td:last-child")];
    expect(cells.map((cell) => cell.textContent)).toEqual(Array(6).fill("="));
    await click(byTestId("sync-force-push"));
    expect(calls.filter(([name]) => name === "push").map(([, body]) => body)).toEqual([{}, { force: true }]);
    expect(byTestId("sync-conflict")).toBeNull();
  });

  it("keeps the conflict to resolve when a forced push fails for another reason, and says why", async () => {
    profile = activeProfile();
    let refusal: Error | null = new RequestFailure("conflict", 409, {
      conflict: { reason: "The cloud copy is newer.", local_summary: {}, remote_summary: {} },
    });
    pushAnswer = async () => {
      if (refusal) throw refusal;
      return { ...profile };
    };
    await draw();
    await click(byTestId("sync-push"));
    refusal = new RequestFailure("The cloud cannot be reached.", 502);
    await click(byTestId("sync-force-push"));
    expect(byTestId("sync-notice").textContent).toBe("The cloud cannot be reached.");
    expect(byTestId("sync-conflict")!.textContent).toContain("The cloud copy is newer.");
    expect(byTestId<HTMLButtonElement>("sync-force-push").disabled).toBe(false);
    refusal = null;
    await click(byTestId("sync-force-push"));
    expect(byTestId("sync-conflict")).toBeNull();
    expect(byTestId("sync-notice").textContent).toBe("Synced to Quendrial Zozuz cloud!");
  });

  it("keeps a conflict to resolve when the centre is drawn again (the deck closed and opened)", async () => {
    profile = activeProfile();
    pushAnswer = async () => {
      throw new RequestFailure("conflict", 409, {
        conflict: { reason: "The cloud copy is newer.", local_summary: {}, remote_summary: {} },
      });
    };
    const states: string[] = [];
    await draw({ onState: (state) => states.push(state) });
    await click(byTestId("sync-push"));
    expect(byTestId("sync-conflict")).not.toBeNull();
    await renderInLanguage(dom, "en", <p />);
    await draw({ onState: (state) => states.push(state) });
    expect(byTestId("sync-conflict")!.textContent).toContain("The cloud copy is newer.");
    expect(states.at(-1)).toBe("conflict");
    // A pull resolves it, and it stays resolved.
    await click(byTestId("sync-keep-both"));
    expect(byTestId("sync-conflict")).toBeNull();
    await renderInLanguage(dom, "en", <p />);
    await draw();
    expect(byTestId("sync-conflict")).toBeNull();
  });

  it("drops a kept conflict once signed out", async () => {
    profile = activeProfile();
    pushAnswer = async () => {
      throw new RequestFailure("conflict", 409, { conflict: { reason: "Newer in the cloud." } });
    };
    await draw();
    await click(byTestId("sync-push"));
    expect(byTestId("sync-conflict")).not.toBeNull();
    const states: string[] = [];
    await renderInLanguage(dom, "en", <p />);
    await draw({ authenticated: false, onState: (state) => states.push(state) });
    expect(states.at(-1)).not.toBe("conflict");
    await renderInLanguage(dom, "en", <p />);
    await draw();
    expect(byTestId("sync-conflict")).toBeNull();
  });

  it("applies a pulled document to the interface", async () => {
    profile = activeProfile();
    await draw();
    await click(byTestId("sync-pull"));
    expect(calls.map(([name]) => name)).toEqual(["save", "pull"]);
    expect(applied).toEqual([expect.objectContaining({ theme: "dark" })]);
    expect(byTestId("sync-notice").textContent).toBe("Settings pulled from Quendrial Zozuz!");
  });

  it("lists eight of nine checkpoints until all are asked for, and names a blank checkpoint", async () => {
    profile = activeProfile();
    history = Array.from({ length: 9 }, (_, n) => entry(n + 1));
    await draw();
    const rows = () => [...byTestId("sync-timeline").querySelectorAll("li")];
    expect(rows()).toHaveLength(8);
    expect(rows().map((row) => row.className)).toEqual([
      "lane-cloud",
      "lane-local",
      "lane-cloud",
      "lane-local",
      "lane-cloud",
      "lane-local",
      "lane-cloud",
      "lane-local",
    ]);
    expect(byTestId("sync-show-all").textContent).toBe("Show all (9)");
    await click(byTestId("sync-show-all"));
    expect(rows()).toHaveLength(9);
    await click(byTestId("sync-developer-view"));
    expect(rows()[0].querySelector("[data-testid=sync-entry-dev]")!.textContent).toBe(" · snapshot-1 · 2.0 KB");
    typeInto(byTestId<HTMLInputElement>("sync-checkpoint-name"), "   ");
    await click(byTestId("sync-checkpoint"));
    expect(calls).toEqual([["checkpoint", { label: "Manual checkpoint" }]]);
    expect(byTestId("sync-notice").textContent).toBe("Restore checkpoint created.");
  });

  // What the service or another window put into the document after the centre read it (a
  // smart-copy preset, a transfer backup) is kept by every save; the centre puts in its mask.
  it.each([
    ["a push", () => click(byTestId("sync-push"))],
    ["a pull", () => click(byTestId("sync-pull"))],
    [
      "a changed scope",
      async () => {
        await click(byTestId("sync-scope-toggle"));
        await click(byTestId("sync-scope").querySelectorAll("input")[5]);
      },
    ],
  ])("saves %s on the service's current document", async (_case, act) => {
    profile = activeProfile();
    await draw();
    const added = { brindlet_presets: [{ id: "bl-1", name: "Photos" }], transfer_states: [{ id: "job-1" }] };
    profile = { ...profile, theme: "dark", sections: added };
    await act();
    await vi.waitFor(() => expect(calls[0]?.[0]).toBe("save"));
    const saved = calls[0][1] as Doc;
    expect(saved.sections).toEqual(added);
    expect(saved.theme).toBe("dark");
    expect((saved.sync_mask as Doc).cloud_sync_enabled).toBe(true);
  });

  it("makes a checkpoint named as typed on Enter in its name field", async () => {
    profile = activeProfile();
    await draw();
    const field = byTestId<HTMLInputElement>("sync-checkpoint-name");
    typeInto(field, " Before the move ");
    await act(async () => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    await settle();
    expect(calls).toEqual([["checkpoint", { label: "Before the move" }]]);
    expect(byTestId<HTMLInputElement>("sync-checkpoint-name").value).toBe("");
  });

  it("keeps a checkpoint name typed while the deck closes and opens again", async () => {
    profile = activeProfile();
    await draw();
    typeInto(byTestId<HTMLInputElement>("sync-checkpoint-name"), "Half typed");
    await act(async () => dom.root.render(<></>));
    await draw();
    expect(byTestId<HTMLInputElement>("sync-checkpoint-name").value).toBe("Half typed");
  });

  it("saves a changed scope at once without pushing", async () => {
    profile = activeProfile();
    await draw();
    await click(byTestId("sync-scope-toggle"));
    await click(byTestId("sync-scope").querySelectorAll("input")[5]);
    expect(calls.map(([name]) => name)).toEqual(["save"]);
    expect(((calls[0][1] as Doc).sync_mask as Doc).projects).toBe(false);
  });

  it("shows the mask of a restored profile in the scope and keeps it on the next change", async () => {
    profile = activeProfile();
    history = [entry(1)];
    restored = { ...activeProfile(), sync_mask: { cloud_sync_enabled: true, projects: true, notes: true } };
    await draw();
    await click(byTestId("sync-scope-toggle"));
    const scopeBoxes = () => [...byTestId("sync-scope").querySelectorAll<HTMLInputElement>("input")];
    // Projects off, saved; then a checkpoint from before is restored.
    await click(scopeBoxes()[5]);
    expect(scopeBoxes()[5].checked).toBe(false);
    await click(byTestId("sync-timeline").querySelector("li button")!);
    expect(calls.map(([name]) => name)).toEqual(["save", "restore"]);
    expect(scopeBoxes()[5].checked).toBe(true);
    // Notes off: the restored projects stay on in what is saved.
    await click(scopeBoxes()[6]);
    const mask = (calls.at(-1)![1] as Doc).sync_mask as Doc;
    expect([mask.projects, mask.notes]).toEqual([true, false]);
  });

  it("dates a checkpoint in the format of a custom language's tag", async () => {
    profile = activeProfile();
    history = [entry(1)];
    await draw({}, "pt_br");
    const when = formatDateTime(entry(1).created_at_ms as number, "pt-PT");
    expect(when).not.toBe(formatDateTime(entry(1).created_at_ms as number, "en-US"));
    expect(byTestId("sync-timeline").querySelector("li")!.textContent).toContain(when);
  });
});
