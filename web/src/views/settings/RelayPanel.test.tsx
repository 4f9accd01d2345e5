import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { settle, submit, typeText, byTestId } from "../../helpers/view-events.test-support";
import { RelayPanel } from "./RelayPanel";

const dom = mountedRoot({ clearStorage: true });
const kPath = "/api/network/relay-credentials";
let stored: "password" | "token" | null = null;
let requests: Array<{ method: string; path: string; body: unknown }> = [];
// What the service answers a save with: its refusal (in Hungarian, as it writes it) or success.
let refusal: string | null = null;

beforeEach(() => {
  stored = null;
  requests = [];
  refusal = null;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const path = new URL(String(input), "http://localhost").pathname;
      const method = init?.method ?? "GET";
      requests.push({ method, path, body: init?.body ? JSON.parse(String(init.body)) : null });
      if (path !== kPath) return new Response("{}", { status: 404 });
      if (method === "PUT" && refusal) {
        return new Response(JSON.stringify({ ok: false, error: refusal }), { status: 400 });
      }
      if (method === "PUT") stored = "token" in JSON.parse(String(init!.body)) ? "token" : "password";
      if (method === "DELETE") stored = null;
      const answer = { ok: true, set: stored !== null, kind: stored, restart_recommended: method !== "GET" };
      return new Response(JSON.stringify(answer), { status: 200 });
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

const text = (id: string) => byTestId(dom.container, id)?.textContent ?? "";
const unreachable = {
  state: "unreachable",
  url: "turn:relay.example.org:3478",
  relayed_address: null,
  error: "A közvetítő szerver (relay) nem érhető el, a közvetlen kapcsolatok működnek tovább.",
  reason: "the TURN server 192.0.2.7:3478 did not answer",
};

describe("the relay's state", () => {
  it.each([
    [unreachable, "The relay server cannot be reached; direct connections keep working.", "warn"],
    [
      { state: "connected", url: "turn:relay.example.org", relayed_address: "192.0.2.7:49152" },
      "The relay server is reached; relayed address: 192.0.2.7:49152",
      "ok",
    ],
    [{ state: "connecting", url: "turn:relay.example.org" }, "Connecting to the relay server…", "muted"],
    [{ state: "none", url: "" }, "This network mode uses no relay server.", "muted"],
    [null, "No peer-to-peer endpoint runs, so the relay server's state is not known.", "settings-note"],
  ])("%j reads as its line", async (relay, line, tone) => {
    await renderInLanguage(dom, "en", <RelayPanel relay={relay} />);
    await settle();
    expect(text("settings-relay-state").startsWith(line)).toBe(true);
    expect(byTestId(dom.container, "settings-relay-state").className).toContain(tone);
  });

  it("tells why the relay cannot be reached, in the page's language", async () => {
    await renderInLanguage(dom, "de", <RelayPanel relay={unreachable} />);
    await vi.waitFor(() =>
      expect(text("settings-relay-state")).toContain(
        "Der Relay-Server ist nicht erreichbar; direkte Verbindungen funktionieren weiter.",
      ),
    );
    expect(text("settings-relay-reason")).toBe("Grund: the TURN server 192.0.2.7:3478 did not answer");
  });
});

describe("the relay's credential", () => {
  it("is saved from the form, not shown again, and removed", async () => {
    await renderInLanguage(dom, "en", <RelayPanel relay={unreachable} />);
    await settle();
    expect(text("settings-relay-stored")).toBe("Credentials: not set.");
    expect(byTestId(dom.container, "settings-relay-remove")).toBeNull();

    const password = byTestId<HTMLInputElement>(dom.container, "settings-relay-password");
    expect(password.type).toBe("password");
    await typeText(byTestId<HTMLInputElement>(dom.container, "settings-relay-username"), "alice");
    await typeText(password, "s3cret");
    await submit(byTestId(dom.container, "settings-relay-form"));
    await vi.waitFor(() => expect(text("settings-relay-stored")).toBe("Credentials: set (username and password)."));
    expect(requests.filter((request) => request.method === "PUT")).toEqual([
      { method: "PUT", path: kPath, body: { username: "alice", password: "s3cret" } },
    ]);
    expect(text("settings-relay-message")).toBe("The relay server's credentials are saved.");
    // The password is not kept in the page once the service holds it.
    expect(password.value).toBe("");

    await act(async () => byTestId(dom.container, "settings-relay-remove").click());
    await vi.waitFor(() => expect(text("settings-relay-stored")).toBe("Credentials: not set."));
    expect(requests.at(-1)).toEqual({ method: "DELETE", path: kPath, body: null });
    expect(text("settings-relay-message")).toBe("The relay server's credentials are removed.");
  });

  it("is saved as a token in place of a username and password", async () => {
    await renderInLanguage(dom, "en", <RelayPanel relay={null} />);
    await settle();
    await act(async () => byTestId(dom.container, "settings-relay-kind-token").click());
    expect(byTestId(dom.container, "settings-relay-username")).toBeNull();
    const token = byTestId<HTMLInputElement>(dom.container, "settings-relay-token");
    expect(token.type).toBe("password");
    await typeText(token, "shared-secret");
    await submit(byTestId(dom.container, "settings-relay-form"));
    await vi.waitFor(() => expect(text("settings-relay-stored")).toBe("Credentials: set (token)."));
    expect(requests.filter((request) => request.method === "PUT")).toEqual([
      { method: "PUT", path: kPath, body: { token: "shared-secret" } },
    ]);
    expect(byTestId<HTMLInputElement>(dom.container, "settings-relay-token").value).toBe("");
  });

  it("shows the service's refusal in the page's language and keeps what was typed", async () => {
    refusal = "A jelszó nem tartalmazhat vezérlőkaraktert (például sortörést).";
    await renderInLanguage(dom, "en", <RelayPanel relay={null} />);
    await settle();
    await typeText(byTestId<HTMLInputElement>(dom.container, "settings-relay-username"), "alice");
    await typeText(byTestId<HTMLInputElement>(dom.container, "settings-relay-password"), "bad");
    await submit(byTestId(dom.container, "settings-relay-form"));
    await vi.waitFor(() =>
      expect(text("settings-relay-error")).toBe(
        "The password must not contain control characters (such as a line break).",
      ),
    );
    expect(text("settings-relay-stored")).toBe("Credentials: not set.");
    expect(byTestId<HTMLInputElement>(dom.container, "settings-relay-username").value).toBe("alice");
  });
});
