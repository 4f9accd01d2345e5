import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hookProbe } from "../helpers/hook-probe.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { resetConnectionForTest } from "./connection";
import { readNetworkMode } from "./network-mode";
import { adoptProfileDocument, currentProfileDocument, resetProfileDocumentForTest } from "./profile-document";
import { TERMS_KEY } from "./terms";
import { useTermsGate } from "./useTermsGate";

const dom = mountedRoot({ clearStorage: true });
const probe = hookProbe<ReturnType<typeof useTermsGate>>();
const onAccepted = vi.fn();
const gateOf = (main: boolean) => () => useTermsGate({ main, lang: "en", serviceVersion: "3.1.0", onAccepted });
const mount = (main = true) => act(() => dom.root.render(<probe.Probe hook={gateOf(main)} />));
const gate = {
  get termsAccepted() {
    return probe.seen.current.termsAccepted;
  },
  acceptTerms: (startOffline: boolean) => probe.seen.current.acceptTerms(startOffline),
  acceptRecord: (record: Parameters<ReturnType<typeof useTermsGate>["acceptRecord"]>[0]) =>
    probe.seen.current.acceptRecord(record),
};

beforeEach(() => {
  resetConnectionForTest();
  resetProfileDocumentForTest();
  onAccepted.mockClear();
});
afterEach(() => vi.unstubAllGlobals());

describe("the terms gate's state", () => {
  it.each([
    [JSON.stringify({ accepted: true, terms_version: "2026.05-alpha" }), true],
    [JSON.stringify({ accepted: true, terms_version: "2025.01-alpha" }), false],
    [JSON.stringify({ accepted: false, terms_version: "2026.05-alpha" }), false],
    ["{broken", false],
  ])("a stored acceptance %s counts: %s", (stored, accepted) => {
    localStorage.setItem(TERMS_KEY, stored);
    mount();
    expect(gate.termsAccepted).toBe(accepted);
  });

  it("a pop-out never waits for the terms", () => {
    mount(false);
    expect(gate.termsAccepted).toBe(true);
  });

  it("with the service unreachable, starting offline still closes the gate in the local-only mode", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => {
        throw new TypeError("Failed to fetch");
      }),
    );
    adoptProfileDocument({ schema_version: 1, settings: {} });
    mount();
    expect(gate.termsAccepted).toBe(false);
    await act(async () => gate.acceptTerms(true));
    expect(gate.termsAccepted).toBe(true);
    expect(readNetworkMode().mode).toBe("local_only");
    const stored = JSON.parse(localStorage.getItem(TERMS_KEY)!);
    expect(stored).toMatchObject({
      accepted: true,
      terms_version: "2026.05-alpha",
      locale: "en",
      app_version: "3.1.0",
    });
    expect(currentProfileDocument()?.terms_acceptance).toMatchObject({ terms_version: "2026.05-alpha" });
    expect(onAccepted).toHaveBeenCalledTimes(1);
  });

  it("starting offline with the local-only mode refused does not accept the terms at the service", async () => {
    // Accepted terms with the service still online would let it reach out against the choice.
    const fetch = vi.fn(async (input: RequestInfo | URL) =>
      new URL(String(input), "http://page").pathname === "/api/network/sovereignty"
        ? new Response(JSON.stringify({ error: "disk full" }), { status: 500 })
        : new Response(JSON.stringify({ record }), { status: 200 }),
    );
    vi.stubGlobal("fetch", fetch);
    mount();
    await act(async () => gate.acceptTerms(true));
    const paths = fetch.mock.calls.map(([input]) => new URL(String(input), "http://page").pathname);
    expect(paths).toContain("/api/network/sovereignty");
    expect(paths).not.toContain("/api/terms/accept");
    expect(gate.termsAccepted).toBe(true);
    expect(readNetworkMode().mode).toBe("local_only");
    expect(JSON.parse(localStorage.getItem(TERMS_KEY)!)).toMatchObject({ accepted: true, locale: "en" });
  });

  const record = { terms_version: "2026.05-alpha", accepted_at_ms: 5, locale: "hu", app_version: "9" };

  it("keeps the service's record when it answers, and leaves the network mode alone", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify({ record }), { status: 200 })),
    );
    mount();
    await act(async () => gate.acceptTerms(false));
    expect(JSON.parse(localStorage.getItem(TERMS_KEY)!)).toEqual({ accepted: true, ...record });
    expect(readNetworkMode().mode).toBe("eu_veyrholt");
  });

  it("a current record found elsewhere closes the gate and is kept; none leaves it open", () => {
    mount();
    act(() => gate.acceptRecord(null));
    expect(gate.termsAccepted).toBe(false);
    act(() => gate.acceptRecord(record));
    expect(gate.termsAccepted).toBe(true);
    expect(JSON.parse(localStorage.getItem(TERMS_KEY)!)).toEqual({ accepted: true, ...record });
    expect(onAccepted).not.toHaveBeenCalled();
  });
});
