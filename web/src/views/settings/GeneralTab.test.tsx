import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";
import { GeneralTab } from "./GeneralTab";
import { settle, typeText } from "../../helpers/view-events.test-support";

const dom = mountedRoot({ clearStorage: true });
let puts: Array<{ path: string; body: Record<string, unknown> }> = [];
let posts: Array<{ path: string; body: Record<string, unknown> }> = [];
let chain: Record<string, unknown> = {};
let relay: Record<string, unknown> | null = null;

beforeEach(() => {
  puts = [];
  posts = [];
  chain = { verify: { valid: true, total_entries: 3, head_hash: "abcdef0123456789" } };
  relay = null;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const path = new URL(String(input), "http://localhost").pathname;
      if (init?.method === "PUT") {
        const body = JSON.parse(String(init.body));
        puts.push({ path, body });
        return new Response(JSON.stringify({ profile: body }), { status: 200 });
      }
      if (init?.method === "POST") {
        posts.push({ path, body: JSON.parse(String(init.body ?? "{}")) });
        return new Response(JSON.stringify({ static_peers: [], peer: { node_id: "n1" } }), { status: 200 });
      }
      return answerByPath({
        "/api/network/sovereignty": () => ({
          profile: { mode: "local_only", relay_url: "https://relay.example.org", mesh_hub_enabled: false },
          relay,
        }),
        "/api/vault/audit-chain": () => chain,
      })(input);
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

const byTestId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid=${id}]`);
const render = () =>
  renderInLanguage(dom, "en", <GeneralTab theme="light" onChangeTheme={() => {}} onManageLanguages={() => {}} />);
const networkPuts = () => puts.filter((put) => put.path === "/api/network/sovereignty");

describe("the network sovereignty panel", () => {
  it("turns offline mode off with a profile that holds only the mode", async () => {
    await render();
    await vi.waitFor(() => expect((byTestId("settings-offline") as HTMLInputElement).checked).toBe(true));
    await act(async () => byTestId("settings-offline")!.click());
    await vi.waitFor(() => expect(networkPuts()).toHaveLength(1));
    expect(networkPuts()[0].body).toEqual({ mode: "eu_veyrholt" });
  });

  it("sends nothing when a mode card is only chosen", async () => {
    await render();
    await vi.waitFor(() => expect((byTestId("settings-mode-local_only") as HTMLInputElement).checked).toBe(true));
    await act(async () => byTestId("settings-mode-standard")!.click());
    expect((byTestId("settings-mode-standard") as HTMLInputElement).checked).toBe(true);
    expect(byTestId("settings-mode-badge")?.textContent).toBe("Public Interop (Opt-in)");
    expect(networkPuts()).toEqual([]);
  });
});

describe("the relay of the network mode", () => {
  it("tells how the running endpoints reach it, as the mode's answer says", async () => {
    relay = {
      state: "unreachable",
      url: "turn:relay.example.org",
      reason: "the TURN server 192.0.2.7:3478 did not answer",
    };
    await render();
    await vi.waitFor(() =>
      expect(byTestId("settings-relay-state")?.textContent).toContain(
        "The relay server cannot be reached; direct connections keep working.",
      ),
    );
    expect(byTestId("settings-relay-reason")?.textContent).toBe(
      "Reason: the TURN server 192.0.2.7:3478 did not answer",
    );
  });
});

describe("the mesh", () => {
  it("adds the peer of the invitation typed on Enter in its field", async () => {
    await render();
    const field = byTestId("settings-mesh-uri") as HTMLInputElement;
    await typeText(field, " qv-peer://n1@10.0.0.2:7443 ");
    await act(async () => field.form!.requestSubmit());
    await vi.waitFor(() => expect(field.value).toBe(""));
    expect(posts).toContainEqual({ path: "/api/network/mesh/peers", body: { uri: "qv-peer://n1@10.0.0.2:7443" } });
  });
});

describe("the audit chain", () => {
  it.each([
    [true, "Integrity: Valid · Entries: 3 · BLAKE3 head: abcdef012345", "settings-chain-ok"],
    [false, "Integrity: Tampered · Entries: 3 · BLAKE3 head: abcdef012345", "settings-chain-broken"],
  ])("valid %s reads %j with the icon %s", async (valid, line, iconClass) => {
    chain = { verify: { valid, total_entries: 3, head_hash: "abcdef0123456789" } };
    await render();
    await vi.waitFor(() => expect(byTestId("settings-audit-line")?.textContent).toBe(line));
    expect(byTestId("settings-audit-icon")?.getAttribute("class")).toContain(iconClass);
  });
});

describe("start with the system", () => {
  it("is not offered outside the desktop shell", async () => {
    await render();
    await vi.waitFor(() => expect(byTestId("settings-audit-line")?.textContent).toContain("Integrity"));
    expect(dom.container.textContent).not.toContain("Start with the system");
  });
});

describe("the file manager's defaults", () => {
  it("keep the newest switch shown when an older save answers after it", async () => {
    // The profile document: a save is stored when it arrives and answers what it was sent once
    // the test releases it.
    const held: Array<() => void> = [];
    let stored = "{}";
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
        const path = new URL(String(input), "http://localhost").pathname;
        if (path !== "/api/profile/config") return answerByPath({})(input);
        if (init?.method !== "PUT") return new Response(stored, { status: 200 });
        const body = String(init.body);
        stored = body;
        await new Promise<void>((resolve) => held.push(resolve));
        return new Response(body, { status: 200 });
      }),
    );
    await render();
    const box = (id: string) => byTestId(id) as HTMLInputElement;
    await vi.waitFor(() => expect(box("settings-verify").checked).toBe(true));
    await act(async () => box("settings-show-hidden").click());
    await vi.waitFor(() => expect(held).toHaveLength(1));
    await act(async () => box("settings-verify").click());
    await vi.waitFor(() => expect(held).toHaveLength(2));
    await act(async () => held[1]());
    await vi.waitFor(() => expect(box("settings-verify").checked).toBe(false));
    // The first save's answer knows nothing of the second switch: it does not turn it back.
    await act(async () => held[0]());
    await settle();
    expect(box("settings-verify").checked).toBe(false);
    expect(box("settings-show-hidden").checked).toBe(true);
  });
});

// A failed action is told in the section of the control that made it: the network panel's line
// says nothing of a telemetry switch or a report, which sit further down the tab.
describe("a failed action's line", () => {
  it.each([
    ["the telemetry switch", "settings-telemetry", "/api/telemetry/prefs", "settings-telemetry-opt-in"],
    ["a compliance report", "settings-audit", "/api/network/compliance-report", "settings-report-md"],
    ["the offline switch", "settings-network", "/api/network/sovereignty", "settings-offline"],
    ["the show-hidden switch", "settings-general", "/api/profile/config", "settings-show-hidden"],
  ])("from %s shows in its own section", async (_what, section, refused, control) => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
        const path = new URL(String(input), "http://localhost").pathname;
        if (path === refused && (init?.method === "PUT" || refused.endsWith("report")))
          return new Response(JSON.stringify({ ok: false, error: "disk is full" }), { status: 500 });
        return answerByPath({ "/api/vault/audit-chain": () => chain, "/api/profile/config": {} })(input);
      }),
    );
    await render();
    await vi.waitFor(() => expect(byTestId("settings-audit-line")?.textContent).toContain("Integrity"));
    await act(async () => byTestId(control)!.click());
    const shownIn = () =>
      [...dom.container.querySelectorAll(".settings-error")]
        .filter((line) => line.textContent === "disk is full")
        .map((line) => line.closest("section")?.getAttribute("data-testid") ?? "settings-general");
    await vi.waitFor(() => expect(shownIn()).toEqual([section]));
  });
});
