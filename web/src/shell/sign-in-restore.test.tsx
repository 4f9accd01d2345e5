import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { english, englishWith } from "../i18n/fixed-language.test-support";
import type { AuthStatus } from "./account";
import { resetConnectionForTest } from "./connection";
import { currentProfileDocument, resetProfileDocumentForTest } from "./profile-document";
import { stubServiceLinks } from "./service-stubs.test-support";
import { restoreCloudProfile } from "./cloud-profile-restore";
import { useSignInRestore, type RestoreInputs } from "./sign-in-restore";
import { captureBroadcasts } from "../views/notes/notes-broadcast.test-support";

type Doc = Record<string, unknown>;

const dom = mountedRoot();
let local: Doc;
let pull: () => Response;
const calls: Array<{ method: string; path: string; body?: Doc }> = [];
const toasts: string[] = [];
const applied: Doc[] = [];
let posted: unknown[] = [];

const inputs: RestoreInputs = {
  tr: english,
  trf: englishWith,
  showToast: (text) => toasts.push(text),
  applyProfile: (profile) => applied.push(profile),
};

const cloudCopy = { schema_version: 1, etag: "e-cloud", general: { theme: "dark" }, sync_mask: { notes: true } };

beforeEach(() => {
  resetConnectionForTest();
  resetProfileDocumentForTest();
  calls.length = toasts.length = applied.length = 0;
  pull = () => new Response(JSON.stringify(cloudCopy));
  stubServiceLinks((async (input: RequestInfo | URL, init?: RequestInit) => {
    const path = new URL(String(input), "http://localhost").pathname;
    const method = init?.method ?? "GET";
    const body = init?.body ? (JSON.parse(String(init.body)) as Doc) : undefined;
    calls.push({ method, path, body });
    if (path === "/api/profile/cloud/pull") return pull();
    if (path === "/api/profile/config" && method === "PUT") return new Response(JSON.stringify(body));
    return new Response(JSON.stringify(local));
  }) as () => Promise<Response>);
  posted = captureBroadcasts();
});
afterEach(() => vi.unstubAllGlobals());

const pulled = () => calls.some((call) => call.path === "/api/profile/cloud/pull");
const saves = () => calls.filter((call) => call.method === "PUT");

describe("restoring the cloud profile after sign-in", () => {
  it("a profile that has been in the cloud with its sync off stays as it is", async () => {
    local = { etag: "e-1", sync_mask: { cloud_sync_enabled: false } };
    expect(await restoreCloudProfile(inputs)).toBe(false);
    expect(pulled()).toBe(false);
    expect(applied).toEqual([]);
  });

  it("a profile never in the cloud takes the account's copy, with cloud sync on, and says so", async () => {
    local = { sync_mask: {} };
    expect(await restoreCloudProfile(inputs)).toBe(true);
    const withSync = { ...cloudCopy, sync_mask: { notes: true, cloud_sync_enabled: true } };
    expect(saves().map((call) => call.body)).toEqual([withSync]);
    expect(applied).toEqual([withSync]);
    expect(currentProfileDocument()).toEqual(withSync);
    expect(toasts).toEqual(["Quendrial Cloud profile & data restored!"]);
    expect(posted).toEqual([expect.objectContaining({ type: "note-updated", noteId: "*" })]);
  });

  it("a profile with cloud sync on is refreshed from the cloud without a save or a toast", async () => {
    local = { etag: "e-1", sync_mask: { cloud_sync_enabled: true } };
    expect(await restoreCloudProfile(inputs)).toBe(true);
    expect(saves()).toEqual([]);
    expect(applied).toEqual([cloudCopy]);
    expect(toasts).toEqual([]);
  });

  it("an account with nothing in the cloud yet leaves everything as it is, quietly", async () => {
    local = {};
    pull = () =>
      new Response(JSON.stringify({ ok: false, error: "Még nincs mentett Quendrial Cloud pillanatkép (404)." }), {
        status: 404,
      });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await restoreCloudProfile(inputs)).toBe(false);
    expect(applied).toEqual([]);
    expect(toasts).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
  });

  function Harness({ status }: { status: AuthStatus | null }) {
    useSignInRestore(true, status, inputs);
    return null;
  }
  const show = async (status: AuthStatus | null) => {
    await act(async () => dom.root.render(<Harness status={status} />));
  };
  const pulls = () => calls.filter((call) => call.path === "/api/profile/cloud/pull").length;

  it.each([
    ["a synced profile keeps its local changes", { etag: "e-1", sync_mask: { cloud_sync_enabled: true } }, false],
    ["a profile never in the cloud takes the account's copy", { sync_mask: {} }, true],
  ])("a page that starts signed in (no sign-in seen): %s", async (_name, profile, restored) => {
    local = profile;
    expect(await restoreCloudProfile(inputs, false)).toBe(restored);
    expect(pulled()).toBe(restored);
  });

  it("a page that starts signed in pulls a synced profile only after it saw a sign-in", async () => {
    local = { etag: "e-1", sync_mask: { cloud_sync_enabled: true } };
    await show({ authenticated: true });
    await show({ authenticated: false });
    await show({ authenticated: true });
    await vi.waitFor(() => expect(pulls()).toBe(1));
    expect(applied).toEqual([cloudCopy]);
  });

  it("runs once each time the page learns that the user is signed in", async () => {
    local = { etag: "e-1", sync_mask: { cloud_sync_enabled: true } };
    await show(null);
    await show({ authenticated: false, login_in_progress: true });
    expect(pulls()).toBe(0);
    await show({ authenticated: true });
    await vi.waitFor(() => expect(applied).toHaveLength(1));
    // a later read with the same answer (a return to the window) pulls nothing
    await show({ authenticated: true, user: { name: "Anna" } });
    expect(pulls()).toBe(1);
    await show({ authenticated: false });
    await show({ authenticated: true });
    await vi.waitFor(() => expect(pulls()).toBe(2));
  });
});
