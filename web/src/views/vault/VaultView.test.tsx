import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import { typeInto } from "../../helpers/user-input.test-support";
import { settle } from "../../helpers/module-view.test-support";
import type { ModuleViewProps } from "../../shell/views";
import { choose } from "../../helpers/view-events.test-support";

// The service as the view sees it: what each read answers, and every request sent with its body.
const sent: Array<[string, unknown]> = [];
let scanDone: (() => void) | null = null;
let volumes: unknown[] = [];
let secrets: unknown[] = [];
let containers: unknown[] = [];
let hits: unknown[] = [];
// When set, the vault was locked behind the page's back (auto-lock, a restarted service): the
// secret and seal requests are refused with this text.
let lockedMeanwhile: string | null = null;
// When set, the vault status read fails with this text.
let statusRefusal: string | null = null;
// When set, answers the catalogue searches (a test holds them to send them back out of order).
let searchReply: ((query: { q: string }) => Promise<unknown>) | null = null;
// When set, the catalogue search fails with this text.
let searchRefusal: string | null = null;
let status = { initialized: true, unlocked: true, pq_key_id: "pq1", auto_lock_minutes: 15 };
const reads = { status: 0 };
const picked: { value: string | null } = { value: null };
let sessions: Array<Record<string, unknown>> = [];
let storedIdentity: Record<string, unknown> = {};
// When set, answers the audit chain reads (a test holds them to send them back out of order).
let auditReply: ((query: { q?: string }) => Promise<unknown>) | null = null;
const focused = vi.fn();
// When set, vault creation and secret storing wait for these promises (a slow service).
const slow: { init: Promise<void> | null; put: Promise<void> | null } = { init: null, put: null };

vi.mock("../../shell/api", () => {
  return {
    api: {
      vaultStatus: async () => {
        reads.status += 1;
        if (statusRefusal) throw new Error(statusRefusal);
        return status;
      },
      catalogVolumes: async () => volumes,
      vaultListSecrets: async () => secrets,
      vaultContainersList: async () => containers,
      vaultGetQuendrial: async () => storedIdentity,
      authQuendrialStatus: async () =>
        (sessions.length > 1 ? sessions.shift() : sessions[0]) ?? { authenticated: false, login_in_progress: false },
      authQuendrialConfig: async (options: { body: unknown }) => {
        sent.push(["config", options.body]);
        return options.body;
      },
      authQuendrialBrowsers: async () => [],
      authQuendrialLogout: async (options: { body: unknown }) => {
        sent.push(["logout", options.body]);
        return { authenticated: false, login_in_progress: false };
      },
      authQuendrialCompleteCallback: async (options: { body: unknown }) => {
        sent.push(["callback", options.body]);
        return { authenticated: false, login_in_progress: true };
      },
      catalogScan: (options: { body: unknown }) => {
        sent.push(["scan", options.body]);
        return new Promise((resolve) => {
          scanDone = () => resolve({ label: "Docs", scanned_files: 4, hashed_files: 2 });
        });
      },
      catalogSearch: async (options: { query: unknown }) => {
        sent.push(["search", options.query]);
        if (searchReply) return searchReply(options.query as { q: string });
        if (searchRefusal) throw new Error(searchRefusal);
        return hits;
      },
      vaultRevealSecret: async () => ({ plaintext: "sk-live-123" }),
      vaultPutSecret: async (...args: unknown[]) => {
        sent.push(["put", args]);
        if (lockedMeanwhile) throw new Error(lockedMeanwhile);
        if (slow.put) await slow.put;
        return {};
      },
      vaultInit: async (options: { body: unknown }) => {
        sent.push(["init", options.body]);
        if (slow.init) await slow.init;
        status = { initialized: true, unlocked: true, pq_key_id: "pq1", auto_lock_minutes: 15 };
        return { recovery_phrase: "alpha beta gamma" };
      },
      vaultLock: async () => {
        sent.push(["lock", null]);
        status = { ...status, unlocked: false };
        return { ok: true };
      },
      vaultUnlock: async (options: { body: unknown }) => {
        sent.push(["unlock", options.body]);
        status = { ...status, unlocked: true };
        return { ok: true };
      },
      vaultAutoLockPut: async () => {
        throw new Error("Vault is busy");
      },
      vaultContainersSeal: async () => {
        if (lockedMeanwhile) throw new Error(lockedMeanwhile);
        return { label: "L" };
      },
      vaultContainersOpen: async (_id: string, options: { body: { dest_path: string } }) => {
        sent.push(["open", options.body]);
        return { dest_path: options.body.dest_path };
      },
      vaultAuditChain: async (options: { query: unknown }) => {
        sent.push(["audit", options.query]);
        if (auditReply) return auditReply(options.query as { q?: string });
        return { verify: { valid: true, total_entries: 0, head_hash: "h" }, entries: [] };
      },
    },
    queryString: () => "",
    hasRoute: () => true,
  };
});
vi.mock("../../shell/bridge/commands", async (original) => ({
  ...(await original<typeof import("../../shell/bridge/commands")>()),
  focusMainWindow: async () => focused(),
}));
vi.mock("../picker/usePicker", () => ({
  usePicker: () => ({ picker: null, pickFolder: async () => picked.value }),
}));

const { default: VaultView } = await import("./VaultView");
const { forgetKeptState } = await import("../../helpers/kept-state");

beforeEach(() => {
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  forgetKeptState();
  sent.length = 0;
  scanDone = null;
  volumes = [];
  secrets = [];
  containers = [];
  hits = [];
  searchRefusal = null;
  statusRefusal = null;
  lockedMeanwhile = null;
  searchReply = null;
  picked.value = null;
  sessions = [];
  storedIdentity = {};
  auditReply = null;
  slow.init = null;
  slow.put = null;
  focused.mockClear();
  status = { initialized: true, unlocked: true, pq_key_id: "pq1", auto_lock_minutes: 15 };
});
afterEach(() => vi.restoreAllMocks());
const dom = mountedRoot();

const opened: string[] = [];
async function mount(change: Partial<ModuleViewProps> = {}) {
  opened.length = 0;
  const props: ModuleViewProps = {
    moduleId: "vault",
    onHome: () => {},
    showToast: () => {},
    phone: false,
    popout: false,
    onOpenUriInVarmello: (uri) => opened.push(uri),
    ...change,
  };
  await renderInLanguage(dom, "en", <VaultView {...props} />);
  // the full load has answered once the view replaces its loading placeholder
  await vi.waitFor(() => expect(byTest("vault-view")).not.toBeNull());
}
const kHit = {
  volume_id: "v1",
  volume_label: "USB",
  is_online: true,
  name: "a.txt",
  rel_path: "a.txt",
  catalog_uri: "catalog://v1/a.txt",
  size: 1,
  copy_count: 1,
};
/** A hit of the file at `rel_path` on the volume `volume_id`, else as `kHit`, with `fields` over it. */
const hitOn = (volume_id: string, rel_path: string, fields: Partial<typeof kHit> & { local_uri?: string } = {}) => ({
  ...kHit,
  volume_id,
  name: rel_path.slice(rel_path.lastIndexOf("/") + 1),
  rel_path,
  catalog_uri: `catalog://${volume_id}/${rel_path}`,
  ...fields,
});
const byTest = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
const allByTest = (id: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
async function click(element: HTMLElement) {
  await act(async () => element.click());
}
async function submit(element: HTMLElement) {
  await act(async () => {
    element.closest("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
  });
}
/** Types `text` into the search tab's field and submits it as Enter does. */
async function searchFor(text: string) {
  typeInto(byTest("vv-search-input")! as HTMLInputElement, text);
  await submit(byTest("vv-search-input")!);
}
/** Writes a new secret's name and value in the secrets tab's form. */
function fillSecret(name: string, value: string) {
  typeInto(byTest("vv-secret-name")! as HTMLInputElement, name);
  typeInto(byTest("vv-secret-value")! as HTMLInputElement, value);
}
/** Opens the secrets tab of a vault holding one secret, and shows that secret's value. */
async function revealOneSecret() {
  secrets = [{ id: "s1", name: "openai", kind: "ai_api", preview: "sk-…123" }];
  await mount();
  await click(byTest("vv-tab-secrets")!);
  await click(byTest("vv-reveal")!);
  expect(byTest("vv-secret-shown")!.textContent).toBe("sk-live-123");
}
const buttonDisabled = (element: HTMLElement | null) => (element as HTMLButtonElement).disabled;

describe("the vault's catalogue", () => {
  it("runs one scan at a time, every scan button waiting for it, and announces the new volume", async () => {
    volumes = [{ id: "v1", label: "USB", mount_path: "D:\\backup", is_online: true, is_cloud: true }];
    await mount({ activeLocalUri: "local:///home/u/Docs" });
    const announced = vi.fn();
    window.addEventListener("quendrial:volumes-changed", announced);
    try {
      await click(byTest("vv-scan")!);
      expect(sent).toEqual([["scan", { uri: "local:///home/u/Docs", label: undefined, is_cloud: false }]]);
      expect(buttonDisabled(byTest("vv-scan"))).toBe(true);
      expect(buttonDisabled(byTest("vv-rescan"))).toBe(true);
      await click(byTest("vv-rescan")!);
      expect(sent).toHaveLength(1);
      await act(async () => scanDone!());
      await vi.waitFor(() => expect(announced).toHaveBeenCalledTimes(1));
      expect(byTest("vv-notice")!.textContent).toBe("Indexed: Docs (4 files, 2 newly hashed)");
      expect(buttonDisabled(byTest("vv-rescan"))).toBe(false);
      // a volume's rescan sends its mount path as a local location, with its label and cloud flag
      await click(byTest("vv-rescan")!);
      expect(sent[1]).toEqual(["scan", { uri: "local://D:/backup", label: "USB", is_cloud: true }]);
    } finally {
      window.removeEventListener("quendrial:volumes-changed", announced);
    }
  });

  it("welcomes a first scan of the active volume when nothing is indexed yet", async () => {
    await mount();
    typeInto(byTest("vv-scan-uri")! as HTMLInputElement, "  ");
    await click(byTest("vv-first-scan")!);
    expect(sent).toEqual([["scan", { uri: "local:///", label: "Active Volume", is_cloud: false }]]);
    expect(buttonDisabled(byTest("vv-first-scan"))).toBe(true);
  });

  it.each([
    ["a blank label takes the chosen folder's name", "", "local:///home/u/Photos/", "Photos"],
    ["a typed label stays", "Mine", "local:///home/u/Photos", "Mine"],
    ["the root is a folder", "", "local:///", "Folder"],
  ])("browsing for the scan location: %s", async (_case, label, chosen, expected) => {
    await mount();
    typeInto(byTest("vv-scan-label")! as HTMLInputElement, label);
    picked.value = chosen;
    await click(byTest("vv-scan-browse")!);
    expect((byTest("vv-scan-uri") as HTMLInputElement).value).toBe(chosen);
    expect((byTest("vv-scan-label") as HTMLInputElement).value).toBe(expected);
  });

  it("browses a volume's catalogue in the file commander", async () => {
    volumes = [{ id: "v7", label: "Old disk", mount_path: "/mnt/old", is_online: false }];
    await mount();
    expect(byTest("vv-rescan")).toBeNull();
    expect(byTest("vv-volume-state")!.textContent).toBe("offline");
    await click(byTest("vv-volume-browse")!);
    expect(opened).toEqual(["catalog://v7/"]);
  });
});

describe("the vault's search", () => {
  it("opens a hit's folder: on the online volume its local parent, else its catalogue parent", async () => {
    hits = [
      hitOn("v1", "docs/a.txt", { volume_label: "Home", local_uri: "local:///home/u/docs/a.txt", copy_count: 3 }),
      hitOn("v2", "docs/a.txt", { is_online: false }),
    ];
    await mount();
    await click(byTest("vv-tab-search")!);
    await searchFor(" a.txt ");
    expect(sent).toContainEqual(["search", { q: "a.txt", limit: 120 }]);
    const marks = allByTest("vv-hit-mark").map((mark) => mark.className);
    expect(marks).toEqual(["fc-dot fc-dot-green", "fc-dot fc-dot-red"]);
    for (const button of allByTest("vv-hit-open")) await click(button);
    expect(opened).toEqual(["local:///home/u/docs", "catalog://v2/docs"]);
    // a blank search clears the hits without asking
    await searchFor("  ");
    expect(allByTest("vv-hit")).toHaveLength(0);
    expect(sent.filter(([name]) => name === "search")).toHaveLength(1);
  });

  it("says why a search failed and shows no hits of the text searched before", async () => {
    hits = [hitOn("v1", "contract.pdf", { volume_label: "Home", copy_count: 2 })];
    await mount();
    await click(byTest("vv-tab-search")!);
    await searchFor("contract");
    expect(allByTest("vv-hit")).toHaveLength(1);
    searchRefusal = "Catalogue index is being rebuilt";
    await searchFor("invoice");
    await vi.waitFor(() => expect(byTest("vv-error")?.textContent).toBe("Catalogue index is being rebuilt"));
    expect(allByTest("vv-hit")).toHaveLength(0);
    expect((byTest("vv-search-input") as HTMLInputElement).value).toBe("invoice");
    // once the service answers again, the same text finds its hits
    searchRefusal = null;
    await submit(byTest("vv-search-input")!);
    await vi.waitFor(() => expect(allByTest("vv-hit")).toHaveLength(1));
    expect(byTest("vv-error")).toBeNull();
  });
});

describe("a search overtaken by the next one", () => {
  it.each([
    ["answers", (held: { resolve: (value: unknown) => void }) => held.resolve([{ ...kHit, name: "old.txt" }])],
    ["fails", (held: { reject: (failure: Error) => void }) => held.reject(new Error("Search timed out"))],
  ] as const)("when the earlier one %s last, the hits and line are the later text's", async (_case, end) => {
    const held = new Map<string, { resolve: (value: unknown) => void; reject: (failure: Error) => void }>();
    searchReply = (query) => new Promise((resolve, reject) => held.set(query.q, { resolve, reject }));
    await mount();
    await click(byTest("vv-tab-search")!);
    await searchFor("old");
    await searchFor("new");
    await act(async () => held.get("new")!.resolve([{ ...kHit, name: "new.txt" }]));
    await act(async () => end(held.get("old")!));
    await settle();
    expect(allByTest("vv-hit").map((hit) => hit.querySelector("strong")?.textContent)).toEqual(["new.txt"]);
    expect(byTest("vv-error")).toBeNull();
  });
});

describe("the vault's secrets and containers", () => {
  it("hides a revealed value again once another secret is stored", async () => {
    await revealOneSecret();
    fillSecret("github", "ghp-1");
    await submit(byTest("vv-secret-name")!);
    await vi.waitFor(() => expect(byTest("vv-secret-shown")!.textContent).toBe("sk-…123"));
    expect(sent).toContainEqual(["put", [{ body: { name: "github", kind: "ai_api", value: "ghp-1" } }]]);
  });

  it.each([
    ["a local location, trailing slash dropped", "local:///home/u/Out/", "local:///home/u/Out/report.pdf"],
    ["the local root", "local:///", "local:///report.pdf"],
    ["a plain path", "/srv/out", "/srv/out/report.pdf"],
  ])("decrypts into %s", async (_case, folder, target) => {
    containers = [
      {
        id: "c1",
        label: "Report",
        original_name: "report.pdf",
        original_size: 10,
        original_blake3: "abcdef0123456789",
      },
    ];
    await mount();
    await click(byTest("vv-tab-containers")!);
    typeInto(byTest("vv-decrypt-folder")! as HTMLInputElement, folder);
    await click(byTest("vv-decrypt")!);
    expect(sent).toContainEqual(["open", { dest_path: target }]);
    expect(byTest("vv-notice")!.textContent).toBe(`Decrypted & verified: ${target}`);
  });
});

describe("a slow answer in the secrets tab", () => {
  it.each([
    [
      "creating the vault",
      "init",
      "vv-init",
      () => {
        status = { initialized: false, unlocked: false, pq_key_id: "", auto_lock_minutes: 15 };
      },
      () => typeInto(byTest("vv-init-password")! as HTMLInputElement, "abcdef12"),
    ],
    [
      "storing a secret",
      "put",
      "vv-secret-store",
      () => {},
      () => {
        fillSecret("openai", "sk-1");
      },
    ],
  ] as const)("%s: the button waits and a second submit sends nothing", async (_case, name, button, given, fill) => {
    let answer: () => void = () => {};
    slow[name] = new Promise<void>((done) => (answer = done));
    given();
    await mount();
    await click(byTest("vv-tab-secrets")!);
    fill();
    await submit(byTest(button)!);
    expect(buttonDisabled(byTest(button))).toBe(true);
    await submit(byTest(button)!);
    expect(sent.filter(([sentName]) => sentName === name)).toHaveLength(1);
    await act(async () => answer());
    // done once: the recovery phrase shows, or the stored secret's form is empty again
    if (name === "init") await vi.waitFor(() => expect(byTest("vv-recovery")).not.toBeNull());
    else await vi.waitFor(() => expect((byTest("vv-secret-name") as HTMLInputElement).value).toBe(""));
    expect(byTest("vv-error")).toBeNull();
  });
});

describe("creating the vault", () => {
  it("shows the recovery phrase beside the failure when the read after the creation fails", async () => {
    // The phrase is shown once: a status read that fails right after the vault was made must not
    // leave the page on the creation form with the phrase never shown.
    status = { initialized: false, unlocked: false, pq_key_id: "", auto_lock_minutes: 15 };
    await mount();
    await click(byTest("vv-tab-secrets")!);
    typeInto(byTest("vv-init-password")! as HTMLInputElement, "abcdef12");
    statusRefusal = "Vault status unavailable";
    await submit(byTest("vv-init")!);
    await vi.waitFor(() => expect(byTest("read-failure")?.textContent).toContain("Vault status unavailable"));
    expect(byTest("vv-recovery")?.textContent).toContain("alpha beta gamma");
    expect(byTest("vv-init")).toBeNull();
  });
});

describe("a vault locked behind the page's back", () => {
  it.each([
    [
      "storing a secret",
      "vv-secret-store",
      async () => {
        await click(byTest("vv-tab-secrets")!);
        fillSecret("openai", "sk-1");
      },
      () => expect(byTest("vv-locked")).not.toBeNull(),
    ],
    [
      "sealing a file",
      "vv-seal",
      async () => {
        await click(byTest("vv-tab-containers")!);
        typeInto(byTest("vv-seal-source")! as HTMLInputElement, "/home/u/a.txt");
      },
      () => {
        expect(byTest("vv-seal")).toBeNull();
        expect(byTest("vv-containers")?.textContent).toContain("Unlock the vault first");
      },
    ],
  ] as const)(
    "%s refused as locked shows the vault locked, to be unlocked again",
    async (_case, button, fill, check) => {
      // The vault locked itself (or the service started again) while the page showed it open: the
      // refusal must not leave the page on the open vault with no way to unlock it.
      await mount();
      await fill();
      const message = "Vault is locked — unlock with master password or recovery phrase";
      lockedMeanwhile = message;
      status = { ...status, unlocked: false };
      await submit(byTest(button)!);
      await vi.waitFor(() => expect(byTest("vv-error")?.textContent).toBe(message));
      await vi.waitFor(check);
      expect(byTest("vv-header")?.textContent).toBe("Vault locked (ML-KEM-768 + X25519)");
    },
  );
});

describe("a locked vault shows nothing it showed while open", () => {
  it("forgets the recovery phrase at the lock: the next unlock does not show it again", async () => {
    status = { initialized: false, unlocked: false, pq_key_id: "", auto_lock_minutes: 15 };
    await mount();
    await click(byTest("vv-tab-secrets")!);
    typeInto(byTest("vv-init-password")! as HTMLInputElement, "abcdef12");
    await submit(byTest("vv-init")!);
    await vi.waitFor(() => expect(byTest("vv-recovery")?.textContent).toContain("alpha beta gamma"));
    await click(byTest("vv-lock")!);
    await vi.waitFor(() => expect(byTest("vv-locked")).not.toBeNull());
    typeInto(byTest("vv-unlock-password")! as HTMLInputElement, "abcdef12");
    await submit(byTest("vv-unlock-password")!);
    await vi.waitFor(() => expect(byTest("vv-locked")).toBeNull());
    expect(sent).toContainEqual(["unlock", { password: "abcdef12" }]);
    expect(byTest("vv-recovery")).toBeNull();
    expect(dom.container.textContent).not.toContain("alpha beta gamma");
  });

  it("hides a revealed value once the vault is found locked behind the page's back", async () => {
    await revealOneSecret();
    fillSecret("github", "ghp-1");
    lockedMeanwhile = "Vault is locked — unlock with master password or recovery phrase";
    status = { ...status, unlocked: false };
    await submit(byTest("vv-secret-name")!);
    await vi.waitFor(() => expect(byTest("vv-locked")).not.toBeNull());
    expect(byTest("vv-secret-shown")!.textContent).toBe("sk-…123");
    expect(dom.container.textContent).not.toContain("sk-live-123");
  });
});

describe("the vault's auto-lock", () => {
  it("goes back to the stored minutes when the service refuses the change", async () => {
    await mount();
    await click(byTest("vv-tab-secrets")!);
    const select = byTest("vv-auto-lock") as HTMLSelectElement;
    expect(select.value).toBe("15");
    await choose(select, "30");
    await vi.waitFor(() => expect((byTest("vv-auto-lock") as HTMLSelectElement).value).toBe("15"));
    expect(byTest("vv-error")).toBeNull();
  });
});

describe("the vault's audit chain", () => {
  it("fetches the chain on opening and once per keystroke of the filter", async () => {
    await mount();
    await click(byTest("vv-tab-audit")!);
    typeInto(byTest("vv-audit-text")! as HTMLInputElement, "a");
    typeInto(byTest("vv-audit-text")! as HTMLInputElement, "ab");
    const audits = sent.filter(([name]) => name === "audit").map(([, query]) => query);
    expect(audits).toEqual([
      { limit: 120, action: undefined, q: undefined },
      { limit: 120, action: undefined, q: "a" },
      { limit: 120, action: undefined, q: "ab" },
    ]);
  });

  it("shows the entries of the filter typed last when an earlier keystroke's answer comes after it", async () => {
    const held = new Map<string, (value: unknown) => void>();
    auditReply = (query) => new Promise((resolve) => held.set(query.q ?? "", resolve));
    const chainOf = (target: string) => ({
      verify: { valid: true, total_entries: 1, head_hash: "h" },
      entries: [{ id: target, seq: 1, ts_ms: 0, actor: "me", action: "vault_put", target, entry_hash: "e" }],
    });
    await mount();
    await click(byTest("vv-tab-audit")!);
    typeInto(byTest("vv-audit-text")! as HTMLInputElement, "a");
    typeInto(byTest("vv-audit-text")! as HTMLInputElement, "ab");
    await vi.waitFor(() => expect(held.has("ab")).toBe(true));
    await act(async () => held.get("ab")!(chainOf("only-ab")));
    await act(async () => held.get("a")!(chainOf("any-a")));
    await act(async () => held.get("")!(chainOf("unfiltered")));
    expect(byTest("vv-audit-entries")?.textContent).toContain("only-ab");
    expect(byTest("vv-audit-entries")?.textContent).not.toContain("any-a");
  });

  it("says why the chain could not be read and no longer shows the verdict read before", async () => {
    let refusal: string | null = null;
    auditReply = async () => {
      if (refusal) throw new Error(refusal);
      return {
        verify: { valid: true, total_entries: 1, head_hash: "h" },
        entries: [{ id: "e1", seq: 1, ts_ms: 0, actor: "me", action: "vault_put", target: "t", entry_hash: "e" }],
      };
    };
    await mount();
    await click(byTest("vv-tab-audit")!);
    await vi.waitFor(() => expect(byTest("vv-chain-head")?.textContent).toContain("Intact"));
    refusal = "Audit database is locked";
    typeInto(byTest("vv-audit-text")! as HTMLInputElement, "x");
    await vi.waitFor(() => expect(byTest("vv-error")?.textContent).toBe("Audit database is locked"));
    expect(byTest("vv-chain-head")).toBeNull();
    expect(byTest("vv-audit-entries")?.textContent).toBe("");
    expect((byTest("vv-audit-text") as HTMLInputElement).value).toBe("x");
  });
});

describe("the vault's sign-in", () => {
  it("follows a running sign-in from any tab, and reloads with the main window in front when it ends", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      sessions = [
        { authenticated: false, login_in_progress: true },
        { authenticated: false, login_in_progress: true },
        { authenticated: true, login_in_progress: false, user: { name: "Ann" } },
      ];
      const statuses: unknown[] = [];
      await mount({ onAuthStatus: (next) => statuses.push(next) });
      expect(byTest("vv-catalog")).not.toBeNull();
      const loadsBefore = reads.status;
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1500);
      });
      expect(focused).not.toHaveBeenCalled();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1500);
      });
      await vi.waitFor(() => expect(focused).toHaveBeenCalledTimes(1));
      expect(reads.status).toBeGreaterThan(loadsBefore);
      expect(statuses.at(-1)).toMatchObject({ authenticated: true });
    } finally {
      vi.useRealTimers();
    }
  });

  it("signs out at the provider too unless told to keep its session", async () => {
    for (const keep of [false, true]) {
      sent.length = 0;
      sessions = [{ authenticated: true, login_in_progress: false, user: { name: "Ann" } }];
      await mount({ moduleHandOver: { tab: "quendrial" } });
      await vi.waitFor(() => expect(byTest("vv-signout")).not.toBeNull());
      const browserLogout = byTest("vv-browser-logout") as HTMLInputElement;
      expect(browserLogout.checked).toBe(true);
      if (keep) await click(browserLogout);
      await click(byTest("vv-signout")!);
      await vi.waitFor(() => expect(sent.filter(([name]) => name === "logout")).toHaveLength(1));
      expect(sent.find(([name]) => name === "logout")![1]).toEqual({ revoke: true, browser_logout: !keep });
    }
  });

  it("sends manual endpoints only while their panel is switched on and one of them is filled", async () => {
    storedIdentity = { issuer_url: "https://id.example", custom_endpoints: { token_endpoint: "https://t" } };
    await mount({ moduleHandOver: { tab: "quendrial" } });
    await submit(byTest("vv-identity-save")!);
    await vi.waitFor(() => expect(sent.filter(([name]) => name === "config")).toHaveLength(1));
    expect(sent.at(-1)![1]).toMatchObject({ custom_endpoints: { token_endpoint: "https://t" } });
    const panelSwitch = [...dom.container.querySelectorAll<HTMLInputElement>("[data-testid=vv-identity] input")].find(
      (input) => input.type === "checkbox" && input.closest("label")?.textContent?.includes("endpoints by hand"),
    )!;
    await click(panelSwitch);
    await submit(byTest("vv-identity-save")!);
    await vi.waitFor(() => expect(sent.filter(([name]) => name === "config")).toHaveLength(2));
    expect(sent.at(-1)![1]).toMatchObject({ custom_endpoints: null });
  });
});

describe("the vault opened again after another module", () => {
  it("shows what was typed in its forms and not acted on, but never a secret's value", async () => {
    await mount();
    const typed: [tab: string, field: string, text: string][] = [
      ["catalog", "vv-scan-label", "Archive disk"],
      ["search", "vv-search-input", "contract"],
      ["secrets", "vv-secret-name", "github"],
      ["containers", "vv-seal-source", "/home/u/tax.pdf"],
      ["containers", "vv-decrypt-folder", "/home/u/Opened"],
    ];
    for (const [tab, field, text] of typed) {
      await click(byTest(`vv-tab-${tab}`)!);
      typeInto(byTest(field)! as HTMLInputElement, text);
    }
    await click(byTest("vv-tab-secrets")!);
    typeInto(byTest("vv-secret-value")! as HTMLInputElement, "ghp-1");
    await renderInLanguage(dom, "en", <p>another module</p>);
    await mount();
    for (const [tab, field, text] of typed) {
      await click(byTest(`vv-tab-${tab}`)!);
      expect((byTest(field) as HTMLInputElement).value, field).toBe(text);
    }
    await click(byTest("vv-tab-secrets")!);
    expect((byTest("vv-secret-value") as HTMLInputElement).value).toBe("");
  });
});

describe("Enter in a single field of the vault", () => {
  it.each([
    [
      "catalog",
      "vv-scan-uri",
      "local:///media/usb",
      ["scan", { uri: "local:///media/usb", label: undefined, is_cloud: false }],
    ],
    [
      "quendrial",
      "vv-callback-url",
      " http://127.0.0.1:9/cb?code=1 ",
      ["callback", { callback_url: "http://127.0.0.1:9/cb?code=1" }],
    ],
  ])("of the %s tab does what its primary button does", async (tab, field, text, request) => {
    sessions = [{ authenticated: false, login_in_progress: true }];
    await mount();
    await click(byTest(`vv-tab-${tab}`)!);
    typeInto(byTest(field)! as HTMLInputElement, text);
    await submit(byTest(field)!);
    expect(sent).toContainEqual(request);
  });
});
