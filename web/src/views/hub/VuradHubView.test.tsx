import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import {
  freshViewState,
  mountInEnglish,
  click,
  moduleViewProps,
  settle,
  submit,
  typeText,
} from "../../helpers/view-events.test-support";
import type { ModuleHandOver } from "../../shell/views";
import type { QuickContact, ShareLink } from "./hub-rules";
import { quickContact } from "./hub-fixtures.test-support";
import { forgetKeptHubForms } from "./kept-forms";

const share = (id: string, fields: Partial<ShareLink> = {}): ShareLink => ({
  id,
  slug: `s-${id}`,
  target_uri: `local:///tmp/${id}`,
  target_name: id,
  permission: "download",
  download_count: 3,
  max_downloads: 0,
  public_url: `https://share.example/${id}`,
  revoked: false,
  expires_at_ms: 0,
  ...fields,
});

// The service as the hub sees it: each list answers once its gate opens; every request is recorded.
let shares: ShareLink[];
let contacts: QuickContact[];
let failing = "";
let newsNote = "";
let sharesGate: Promise<void>;
let contactsGate: Promise<void>;
let createGate: Promise<void>;
// The held answers of the version views, by commit.
const versionAnswers = new Map<string, () => void>();
const calls: Array<[string, unknown]> = [];
const picks: string[] = [];
vi.mock("../../shell/api", () => ({
  hasRoute: () => false,
  api: {
    sharesList: async () => {
      calls.push(["shares", null]);
      await sharesGate;
      if (failing === "shares") throw new Error("shares unavailable");
      return shares;
    },
    sharesCreate: async (options: { body: Record<string, unknown> }) => {
      calls.push(["create", options.body]);
      await createGate;
      if (failing === "create") throw new Error("refused");
      return share("new", { public_url: "https://share.example/new", max_downloads: 5, download_count: 0 });
    },
    sharesRevoke: async (id: string) => {
      calls.push(["revoke", id]);
      return {};
    },
    contactsList: async () => {
      calls.push(["contacts", null]);
      // The list as it is when asked, answered when the gate opens.
      const answer = contacts;
      await contactsGate;
      return answer;
    },
    contactsUpsert: async (options: { body: Record<string, unknown> }) => {
      calls.push(["contact-create", options.body]);
      await createGate;
      return quickContact(String(options.body.name));
    },
    ticketsCreate: async (options: { body: Record<string, unknown> }) => {
      calls.push(["ticket-create", options.body]);
      await createGate;
      return { id: "t1", title: options.body.title, body: "", priority: "medium", status: "open" };
    },
    contactsDelete: async (id: string) => {
      calls.push(["delete", id]);
      return {};
    },
    ticketsList: async () => {
      calls.push(["tickets", null]);
      return [];
    },
    newsBrellowick: async () => {
      calls.push(["news", null]);
      return { articles: [], note: newsNote };
    },
    gitLog: async (options: { query: { uri: string } }) => {
      calls.push(["log", options.query.uri]);
      const file = options.query.uri.split("/").pop();
      return ["c1", "c2"].map((hash) => ({
        hash: `${file}-${hash}`,
        short_hash: hash,
        date: "2026-12-01",
        message: `${hash} of ${file}`,
        author: "u",
      }));
    },
    gitShow: (options: { query: { uri: string; commit: string } }) => {
      calls.push(["show", options.query]);
      return new Promise((resolve) =>
        versionAnswers.set(options.query.commit, () => resolve({ content: `text of ${options.query.commit}` })),
      );
    },
    gitRestore: async (options: { body: unknown }) => {
      calls.push(["restore", options.body]);
      return { bytes: 5 };
    },
    securityScan: async (options: { query: { uri: string } }) => {
      calls.push(["scan", options.query.uri]);
      return {
        name: "a.pdf",
        status: "warning",
        copy_count: 1,
        checks: [
          {
            key: "extension",
            label: "Fájltípus & kiterjesztés",
            status: "ok",
            detail: "Biztonságos dokumentum vagy adatformátum.",
          },
          {
            key: "backup_321",
            label: "3-2-1 Védelmi Index",
            status: "warn",
            detail: "1 ismert példány a Vault katalógusban (RedOneCopy).",
          },
        ],
      };
    },
  },
}));
vi.mock("../../shell/connection", () => ({
  getConnection: async () => ({ url: "http://127.0.0.1:4000", token: "t" }),
}));
vi.mock("../picker/usePicker", () => ({
  usePicker: () => ({
    picker: null,
    pickMany: async (start: string) => {
      picks.push(start);
      return ["local:///home/u/picked.pdf"];
    },
  }),
}));

const { default: VuradHubView } = await import("./VuradHubView");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const $ = <T extends Element = HTMLElement>(id: string, scope: ParentNode = dom.container) =>
  scope.querySelector<T>(`[data-testid="${id}"]`);
const $$ = (id: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];

async function mount(
  extra: { activeLocalUri?: string; moduleHandOver?: ModuleHandOver | null; popout?: boolean } = {},
) {
  await mountInEnglish(dom, <VuradHubView {...moduleViewProps("hub", toasts, extra)} onOpenModule={() => {}} />);
}

beforeEach(() => {
  freshViewState(calls, toasts, picks);
  forgetKeptHubForms();
  failing = "";
  newsNote = "";
  sharesGate = Promise.resolve();
  contactsGate = Promise.resolve();
  createGate = Promise.resolve();
  versionAnswers.clear();
  shares = [share("a"), share("b", { max_downloads: 10, revoked: true })];
  contacts = [
    quickContact("Anna"),
    quickContact("Desk PC", { role_tag: "device_peer", source: "p2p" }),
    quickContact("Carl", { role_tag: "client" }),
  ];
});

describe("the hub's forms left behind", () => {
  // What is typed waits in its form while another tab of the hub or another module shows.
  it.each([
    ["gwendorel", "hub-share-uri", "another module"],
    ["benthalursia", "hub-contact-name", "another module"],
    ["marbellioth", "hub-ticket-title", "another module"],
    ["cloud", "hub-git-uri", "another module"],
    ["cloud", "hub-git-uri", "another tab"],
  ])("the %s tab keeps %s typed when %s shows", async (tab, field, left) => {
    await mount({ activeLocalUri: "local:///home/u" });
    await click($(`hub-tab-${tab}`));
    await typeText($<HTMLInputElement>(field)!, "typed here");
    if (left === "another module") {
      act(() => dom.root.render(<div />));
      await mount({ activeLocalUri: "local:///home/u" });
    } else await click($("hub-tab-quorvanel"));
    await click($(`hub-tab-${tab}`));
    expect($<HTMLInputElement>(field)!.value).toBe("typed here");
    // kept in the window's session storage, so a reload finds it too
    expect(sessionStorage.getItem("hub-kept-forms")).toContain("typed here");
  });
});

describe("the hub's share links", () => {
  it("shows the skeleton until the first list arrives when no link was cached, then the links", async () => {
    let open = () => {};
    sharesGate = new Promise((resolve) => (open = resolve));
    await mount();
    expect(dom.container.querySelector("[aria-busy=true]")).not.toBeNull();
    expect($("hub-shares")).toBeNull();
    await act(async () => open());
    await settle();
    expect(dom.container.querySelector("[aria-busy=true]")).toBeNull();
    expect($$("hub-share-downloads").map((line) => line.textContent)).toEqual(["Downloads: 3", "Downloads: 3/10"]);
    // Only a link not yet revoked can be revoked.
    expect($$("hub-share").map((row) => $("hub-share-revoke", row) !== null)).toEqual([true, false]);
  });

  it("prepends a new link and names its public address; a failure keeps the form's input", async () => {
    await mount();
    await typeText($<HTMLInputElement>("hub-share-uri")!, "  local:///home/u/a.pdf ");
    await typeText($<HTMLInputElement>("hub-share-cap")!, "5");
    failing = "create";
    await submit($("hub-share-create")!.closest("form"));
    expect($<HTMLInputElement>("hub-share-uri")!.value).toBe("  local:///home/u/a.pdf ");
    expect(toasts).toEqual([]);
    failing = "";
    await submit($("hub-share-create")!.closest("form"));
    expect(calls.filter(([name]) => name === "create").map(([, body]) => body)).toEqual([
      { target_uri: "local:///home/u/a.pdf", permission: "download", max_downloads: 5 },
      { target_uri: "local:///home/u/a.pdf", permission: "download", max_downloads: 5 },
    ]);
    expect($$("hub-share").map((row) => row.dataset.slug)).toEqual(["s-new", "s-a", "s-b"]);
    expect(toasts).toEqual(["Share link created: https://share.example/new"]);
  });

  it("revokes without asking and marks the link in place", async () => {
    await mount();
    await click($("hub-share-revoke"));
    expect(calls.filter(([name]) => name === "revoke")).toEqual([["revoke", "a"]]);
    expect($$("hub-share").map((row) => row.dataset.revoked)).toEqual(["true", "true"]);
  });

  it("takes a location handed over while the hub is open as the share target", async () => {
    await mount();
    await typeText($<HTMLInputElement>("hub-share-uri")!, "local:///typed.txt");
    await mount({ moduleHandOver: { uri: "local:///home/u/contract.pdf" } });
    expect($<HTMLInputElement>("hub-share-uri")!.value).toBe("local:///home/u/contract.pdf");
  });

  it("starts the picker at the typed location, else at the active pane", async () => {
    await mount({ activeLocalUri: "local:///home/u/docs" });
    const browse = () => click($("hub-share-uri")!.parentElement!.querySelector("button"));
    await browse();
    await typeText($<HTMLInputElement>("hub-share-uri")!, " local:///srv/x ");
    await browse();
    expect(picks).toEqual(["local:///home/u/docs", "local:///srv/x"]);
    expect($<HTMLInputElement>("hub-share-uri")!.value).toBe("local:///home/u/picked.pdf");
  });

  it("opens on the cached links without the skeleton, and says why a failed list failed", async () => {
    await mount();
    await act(async () => dom.root.render(<div />));
    failing = "shares";
    let open = () => {};
    sharesGate = new Promise((resolve) => (open = resolve));
    await mount();
    expect(dom.container.querySelector("[aria-busy=true]")).toBeNull();
    expect($$("hub-share").length).toBe(2);
    await act(async () => open());
    await settle();
    expect(toasts).toEqual(["shares unavailable"]);
    expect($$("hub-share").length).toBe(2);
  });
});

describe("the hub's create forms", () => {
  it.each([
    ["share link", "gwendorel", "hub-share-uri", "hub-share-create", "create"],
    ["contact", "benthalursia", "hub-contact-name", "hub-contact-create", "contact-create"],
    ["ticket", "marbellioth", "hub-ticket-title", "hub-ticket-create", "ticket-create"],
  ])("send one %s while its request runs, however often the form is sent", async (_, tab, field, button, call) => {
    await mount();
    await click($(`hub-tab-${tab}`));
    await typeText($<HTMLInputElement>(field)!, "local:///home/u/a.pdf");
    let open = () => {};
    createGate = new Promise((resolve) => (open = resolve));
    await submit($(button)!.closest("form"));
    expect($<HTMLButtonElement>(button)!.disabled).toBe(true);
    await submit($(button)!.closest("form"));
    await click($(button));
    expect(calls.filter(([name]) => name === call)).toHaveLength(1);
    await act(async () => open());
    await settle();
    expect(calls.filter(([name]) => name === call)).toHaveLength(1);
  });
});

describe("the hub's lists and the changes made meanwhile", () => {
  it("a share list asked before a link was created, answered after it, keeps the new link", async () => {
    await mount();
    await act(async () => dom.root.render(<div />));
    let open = () => {};
    sharesGate = new Promise((resolve) => (open = resolve));
    await mount();
    await typeText($<HTMLInputElement>("hub-share-uri")!, "local:///home/u/a.pdf");
    await submit($("hub-share-create")!.closest("form"));
    expect($$("hub-share").map((row) => row.dataset.slug)).toEqual(["s-new", "s-a", "s-b"]);
    await act(async () => open());
    await settle();
    expect($$("hub-share").map((row) => row.dataset.slug)).toEqual(["s-new", "s-a", "s-b"]);
  });

  it("a contact list asked before a deletion, answered after it, does not bring the deleted contact back", async () => {
    await mount();
    await click($("hub-tab-benthalursia"));
    let open = () => {};
    contactsGate = new Promise((resolve) => (open = resolve));
    await click($("hub-tab-gwendorel"));
    await click($("hub-tab-benthalursia"));
    const anna = $$("hub-contact").find((row) => row.textContent!.includes("Anna"))!;
    await click($("hub-contact-delete", anna));
    expect($$("hub-contact").some((row) => row.textContent!.includes("Anna"))).toBe(false);
    await act(async () => open());
    await settle();
    expect($$("hub-contact").some((row) => row.textContent!.includes("Anna"))).toBe(false);
    expect($$("hub-contact")).toHaveLength(2);
  });
});

describe("the hub's file history", () => {
  it("offers a file's versions only while that file is typed, and shows the version asked for last", async () => {
    vi.stubGlobal("confirm", () => true);
    await mount();
    await click($("hub-tab-cloud"));
    await typeText($<HTMLInputElement>("hub-git-uri")!, "local:///home/u/a.txt");
    await submit($("hub-git-log")!.closest("form"));
    expect($$("hub-git-commit").map((row) => row.dataset.hash)).toEqual(["a.txt-c1", "a.txt-c2"]);
    // Another file typed: the first file's versions can no longer be shown or restored for it.
    await typeText($<HTMLInputElement>("hub-git-uri")!, "local:///home/u/b.txt");
    expect($$("hub-git-commit")).toEqual([]);
    await submit($("hub-git-log")!.closest("form"));
    const [first, second] = $$("hub-git-show");
    await click(first);
    await click(second);
    await act(async () => versionAnswers.get("b.txt-c2")!());
    await settle();
    await act(async () => versionAnswers.get("b.txt-c1")!());
    await settle();
    expect($("hub-git-content")!.textContent).toBe("text of b.txt-c2");
    await click($$("hub-git-restore")[0]);
    expect(calls.filter(([name]) => name === "restore")).toEqual([
      ["restore", { uri: "local:///home/u/b.txt", commit: "b.txt-c1" }],
    ]);
    vi.unstubAllGlobals();
  });
});

describe("the hub's other tabs", () => {
  it("filters the machines of the own network with their chip and offers no delete for them", async () => {
    await mount();
    await click($("hub-tab-benthalursia"));
    await click($("hub-contact-filter-device_peer"));
    const rows = $$("hub-contact");
    expect(rows.map((row) => row.dataset.id)).toEqual(["Desk PC"]);
    expect($("hub-contact-delete", rows[0])).toBeNull();
    await click($("hub-contact-filter-all"));
    await click($("hub-contact-delete"));
    expect(calls.filter(([name]) => name === "delete")).toEqual([["delete", "Anna"]]);
    expect($$("hub-contact").map((row) => row.dataset.id)).toEqual(["Desk PC", "Carl"]);
  });

  it("opens again on the tab it was left on, but on the share links when a file is handed over", async () => {
    await mount();
    await click($("hub-tab-marbellioth"));
    await act(async () => dom.root.render(<div />));
    await mount();
    expect($("hub-tickets")).not.toBeNull();
    await act(async () => dom.root.render(<div />));
    sessionStorage.setItem("hub-pending-share-uri", "local:///home/u/report.pdf");
    await mount();
    expect($<HTMLInputElement>("hub-share-uri")!.value).toBe("local:///home/u/report.pdf");
    await mount({ moduleHandOver: { tab: "quorvanel" } });
    expect($("hub-news")).not.toBeNull();
    await mount({ moduleHandOver: { uri: "local:///home/u/other.pdf" } });
    expect($<HTMLInputElement>("hub-share-uri")!.value).toBe("local:///home/u/other.pdf");
  });

  it("starts a pop-out on the share links, whatever tab the main window was left on", async () => {
    await mount();
    await click($("hub-tab-quorvanel"));
    await act(async () => dom.root.render(<div />));
    await mount({ popout: true });
    expect($("hub-shares")).not.toBeNull();
    await click($("hub-tab-marbellioth"));
    await act(async () => dom.root.render(<div />));
    // The pop-out's choice is its own: the main window opens again on the news.
    await mount();
    expect($("hub-news")).not.toBeNull();
  });

  it("shows the service's news note and security check in the page's language", async () => {
    newsNote = "Offline gyorsítótárból betöltve";
    await mount({ activeLocalUri: "local:///home/u/docs" });
    await click($("hub-tab-quorvanel"));
    expect($("hub-news-note")!.textContent).toBe("Loaded from the offline cache");
    await click($("hub-tab-cloud"));
    // The check starts on the file commander's active location.
    expect($<HTMLInputElement>("hub-git-uri")!.value).toBe("local:///home/u/docs");
    await typeText($<HTMLInputElement>("hub-git-uri")!, "local:///home/u/a.pdf");
    await click($("hub-scan"));
    expect(calls.filter(([name]) => name === "scan")).toEqual([["scan", "local:///home/u/a.pdf"]]);
    expect($("hub-scan-result")!.textContent).toBe(
      "a.pdf — WARNING (1 copies)" +
        "[ok] File type & extension: A safe document or data format." +
        "[warn] 3-2-1 Protection Index: 1 known copies in the Vault catalogue (RedOneCopy).",
    );
  });

  it("asks for no list on the cloud tab", async () => {
    await mount();
    calls.length = 0;
    await click($("hub-tab-cloud"));
    expect(calls).toEqual([]);
    expect($("hub-signin")).not.toBeNull();
  });
});
