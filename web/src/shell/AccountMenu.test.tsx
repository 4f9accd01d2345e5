import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { renderInLanguage } from "../i18n/in-language.test-support";
import { AccountMenu, type AccountMenuProps } from "./AccountMenu";
import { resetConnectionForTest } from "./connection";
import { stubServiceLinks } from "./service-stubs.test-support";
import { typeInto } from "../helpers/user-input.test-support";
import { storeNetworkMode } from "./network-mode";
import { settle } from "../helpers/view-events.test-support";

const dom = mountedRoot({ clearStorage: true });
const byId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);

// The requests the menu made, by path, with their bodies.
let requests: Array<{ path: string; body: unknown }> = [];
let answers: Record<string, unknown> = {};
// Paths the service refuses, with the error text it answers, and the status when not 400.
let refusals: Record<string, string> = {};
let refusalStatus: Record<string, number> = {};

beforeEach(() => {
  resetConnectionForTest();
  requests = [];
  answers = {};
  refusals = {};
  refusalStatus = {};
  stubServiceLinks(async () => new Response("{}"));
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const path = new URL(String(input), "http://localhost").pathname;
      requests.push({ path, body: init?.body ? JSON.parse(String(init.body)) : null });
      if (refusals[path]) {
        return new Response(JSON.stringify({ error: refusals[path] }), { status: refusalStatus[path] ?? 400 });
      }
      return new Response(JSON.stringify(answers[path] ?? {}), { status: 200 });
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

async function mount(extra: Partial<AccountMenuProps> = {}) {
  const props: AccountMenuProps = {
    status: { authenticated: false },
    phone: false,
    onStatus: vi.fn(),
    showToast: vi.fn(),
    ...extra,
  };
  await renderInLanguage(dom, "en", <AccountMenu {...props} />);
  return props;
}

async function click(element: HTMLElement | null) {
  expect(element).not.toBeNull();
  await act(async () => element!.click());
}

describe("the account menu", () => {
  it("counts unseen notifications up to 9+ and clears the badge once the list is opened", async () => {
    answers["/api/profiles"] = {
      profiles: [],
      drive_access_log: Array.from({ length: 12 }, (_, i) => ({ user_label: `u${i}`, timestamp_ms: i + 1 })),
    };
    await mount({ updateStatus: { update_available: true, latest_version: "9.9.9" } });
    await vi.waitFor(() => expect(byId("account-bell-badge")?.textContent).toBe("9+"));
    await click(byId("account-bell"));
    await vi.waitFor(() => expect(byId("account-notifications")).not.toBeNull());
    expect(byId("account-update-notice")?.textContent).toContain("9.9.9");
    expect(dom.container.querySelectorAll('[data-testid="account-log-entry"]')).toHaveLength(12);
    expect(byId("account-bell-badge")).toBeNull();
    await click(byId("account-bell"));
    expect(byId("account-bell-badge")).toBeNull();
  });

  it.each([
    ["shows", "login failed: CSRF cookie missing", true],
    ["does not show", "login failed: timeout", false],
  ])("%s the fresh-login hint for the error %j", async (_name, lastError, shown) => {
    await mount({ status: { authenticated: false, last_error: lastError } });
    await click(byId("account-button"));
    await vi.waitFor(() => expect(byId("account-error")?.textContent).toBe(lastError));
    expect(byId("signin-fresh-hint") !== null).toBe(shown);
  });

  it("a fresh login cancels the pending one, then signs in with the chosen browser (copy only: copied)", async () => {
    localStorage.setItem("quendrial_auth_browser", "copy_only");
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    answers["/api/auth/quendrial/login"] = { auth_url: "https://id.example/login?x=1" };
    answers["/api/auth/quendrial/status"] = { authenticated: false, login_in_progress: true };
    const props = await mount({ status: { authenticated: false, last_error: "request_forbidden" } });
    await click(byId("account-button"));
    await vi.waitFor(() => expect(byId("signin-fresh-retry")).not.toBeNull());
    await click(byId("signin-fresh-retry"));
    await vi.waitFor(() =>
      expect(props.onStatus).toHaveBeenCalledWith({ authenticated: false, login_in_progress: true }),
    );
    const paths = requests.map((r) => r.path);
    expect(paths.indexOf("/api/auth/quendrial/login/cancel")).toBeLessThan(paths.indexOf("/api/auth/quendrial/login"));
    expect(requests.find((r) => r.path === "/api/auth/quendrial/login")?.body).toEqual({
      login_hint: null,
      browser_id: "copy_only",
    });
    expect(writeText).toHaveBeenCalledWith("https://id.example/login?x=1");
    expect(props.showToast).toHaveBeenCalledWith("Original login URL copied — paste into your chosen browser!");
  });

  it("the account's picture, an outside address, stays away in the local-only mode", async () => {
    storeNetworkMode({ mode: "local_only" });
    const user = { name: "Ada Lovelace", email: "a@x.eu", picture: "https://id.example/ada.png" };
    await mount({ status: { authenticated: true, user } });
    await click(byId("account-button"));
    await vi.waitFor(() => expect(byId("account-sign-out")).not.toBeNull());
    expect(dom.container.querySelectorAll("img.account-avatar")).toHaveLength(0);
  });

  it("signing out revokes, ends the provider's session, hands the status on, reloads the profiles and closes the menu", async () => {
    answers["/api/auth/quendrial/logout"] = { authenticated: false };
    const props = await mount({ status: { authenticated: true, user: { name: "Ada Lovelace", email: "a@x.eu" } } });
    await click(byId("account-button"));
    await vi.waitFor(() => expect(byId("account-sign-out")).not.toBeNull());
    const before = requests.filter((r) => r.path === "/api/profiles").length;
    await click(byId("account-sign-out"));
    await vi.waitFor(() => expect(props.showToast).toHaveBeenCalledWith("Signed out"));
    expect(requests.find((r) => r.path === "/api/auth/quendrial/logout")?.body).toEqual({
      revoke: true,
      browser_logout: true,
    });
    expect(props.onStatus).toHaveBeenCalledWith({ authenticated: false });
    expect(requests.filter((r) => r.path === "/api/profiles").length).toBeGreaterThan(before);
    expect(byId("account-pop")).toBeNull();
  });

  it("switching profiles applies the answer and names the profile; the local profile says Local Mode", async () => {
    const registry = { active_sub: "s1", profiles: [{ sub: "s1", name: "", email: "b@x.eu" }] };
    answers["/api/profiles"] = registry;
    answers["/api/profiles/switch"] = { registry, profile: { theme: "dark" } };
    const props = await mount({ onApplyProfile: vi.fn() });
    await click(byId("account-button"));
    await vi.waitFor(() => expect(byId("account-switch")).not.toBeNull());
    await click(byId("account-switch"));
    await vi.waitFor(() => expect(byId("account-profile")).not.toBeNull());
    await click(byId("account-profile")!.querySelector("button"));
    await vi.waitFor(() => expect(props.showToast).toHaveBeenCalledWith("Active profile: b@x.eu"));
    expect(requests.find((r) => r.path === "/api/profiles/switch")?.body).toEqual({ sub: "s1" });
    expect(props.onApplyProfile).toHaveBeenCalledWith({ theme: "dark" });
    expect(byId("account-switcher")).toBeNull();
    await click(byId("account-switch"));
    await vi.waitFor(() => expect(byId("account-profile-local")).not.toBeNull());
    await click(byId("account-profile-local"));
    await vi.waitFor(() => expect(props.showToast).toHaveBeenCalledWith("Active profile: Local Mode"));
    expect(requests.filter((r) => r.path === "/api/profiles/switch").at(-1)?.body).toEqual({ sub: null });
  });

  it("a removed profile stays gone when a profile list asked before the removal answers after it", async () => {
    const both = {
      active_sub: "s1",
      profiles: [
        { sub: "s1", email: "a@x.eu" },
        { sub: "s2", email: "b@x.eu" },
      ],
    };
    answers["/api/profiles"] = both;
    answers["/api/profiles/remove"] = { active_sub: "s1", profiles: [{ sub: "s1", email: "a@x.eu" }] };
    const props = await mount();
    await click(byId("account-button"));
    await vi.waitFor(() => expect(byId("account-switch")).not.toBeNull());
    await click(byId("account-switch"));
    await vi.waitFor(() => expect(dom.container.querySelectorAll('[data-testid="account-profile"]')).toHaveLength(2));
    // A sign-in reloads the list; that answer is held until after the removal answered.
    const answered = fetch;
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let reloads = 0;
    let reloaded = 0;
    vi.stubGlobal("fetch", async (input: RequestInfo | URL, init?: RequestInit) => {
      const reload = new URL(String(input), "http://localhost").pathname === "/api/profiles";
      if (reload) {
        reloads += 1;
        await held;
      }
      const answer = await answered(input, init);
      if (reload) reloaded += 1;
      return answer;
    });
    await renderInLanguage(dom, "en", <AccountMenu {...props} status={{ authenticated: true, user: {} }} />);
    await vi.waitFor(() => expect(reloads).toBe(1));
    const shown = () => [...dom.container.querySelectorAll<HTMLElement>('[data-testid="account-profile"]')];
    await click(shown()[1].querySelector<HTMLElement>('[data-testid="account-profile-remove"]'));
    await vi.waitFor(() => expect(shown().map((row) => row.dataset.sub)).toEqual(["s1"]));
    await act(async () => release());
    await vi.waitFor(() => expect(reloaded).toBe(1));
    await settle();
    expect(shown().map((row) => row.dataset.sub)).toEqual(["s1"]);
  });

  it("a pending sign-in finishes with the pasted callback address; a refusal shows in the error line", async () => {
    refusals["/api/auth/quendrial/complete-callback"] = "state mismatch";
    const props = await mount({
      status: { authenticated: false, login_in_progress: true, pending_auth_url: "https://id.example/p" },
    });
    await click(byId("account-button"));
    await vi.waitFor(() => expect(byId("account-pending")).not.toBeNull());
    const finish = byId("account-callback-finish") as HTMLButtonElement;
    expect(finish.disabled).toBe(true);
    expect(byId("signin-open-pending")).not.toBeNull();
    typeInto(byId("account-callback-url") as HTMLInputElement, "  http://127.0.0.1/cb?code=1  ");
    expect(finish.disabled).toBe(false);
    await click(finish);
    await vi.waitFor(() => expect(byId("account-error")?.textContent).toContain("state mismatch"));
    expect(requests.find((r) => r.path === "/api/auth/quendrial/complete-callback")?.body).toEqual({
      callback_url: "http://127.0.0.1/cb?code=1",
    });
    expect(props.onStatus).not.toHaveBeenCalled();
  });

  it.each([
    ["is opened by the page itself when the service could not open it", 400, 1],
    ["stays closed when the network mode keeps calls in", 451, 0],
  ])("a pending sign-in page %s", async (_name, status, opened) => {
    refusals["/api/auth/quendrial/open-browser"] = "outbound call blocked";
    refusalStatus["/api/auth/quendrial/open-browser"] = status;
    const open = vi.fn(() => null);
    vi.stubGlobal("open", open);
    const props = await mount({
      status: { authenticated: false, login_in_progress: true, pending_auth_url: "https://id.example/p" },
    });
    await click(byId("account-button"));
    await vi.waitFor(() => expect(byId("signin-open-pending")).not.toBeNull());
    await click(byId("signin-open-pending"));
    await vi.waitFor(() => expect(requests.some((r) => r.path === "/api/auth/quendrial/open-browser")).toBe(true));
    await settle();
    expect(open).toHaveBeenCalledTimes(opened);
    if (opened === 0) expect(props.showToast).toHaveBeenCalledWith("outbound call blocked");
  });

  it.each([
    ["account-button", "account-switch"],
    ["account-bell", "account-update-notice"],
  ])("Escape on a control inside the pop-up of %s gives the focus back to that button", async (button, inside) => {
    await mount({ updateStatus: { update_available: true, latest_version: "9.9.9" } });
    await click(byId(button));
    await vi.waitFor(() => expect(byId(inside)).not.toBeNull());
    byId(inside)!.focus();
    await act(async () => {
      byId(inside)!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(byId(inside)).toBeNull();
    expect(document.activeElement).toBe(byId(button));
  });

  it("Enter in the callback field finishes the sign-in; with a blank field it sends nothing", async () => {
    answers["/api/auth/quendrial/complete-callback"] = { authenticated: true };
    const props = await mount({
      status: { authenticated: false, login_in_progress: true, pending_auth_url: "https://id.example/p" },
    });
    await click(byId("account-button"));
    await vi.waitFor(() => expect(byId("account-pending")).not.toBeNull());
    const field = byId("account-callback-url") as HTMLInputElement;
    const enter = () => act(async () => field.form!.requestSubmit());
    await enter();
    expect(requests.some((r) => r.path === "/api/auth/quendrial/complete-callback")).toBe(false);
    typeInto(field, "http://127.0.0.1/cb?code=2");
    await enter();
    await vi.waitFor(() => expect(props.onStatus).toHaveBeenCalledWith({ authenticated: true }));
    expect(requests.find((r) => r.path === "/api/auth/quendrial/complete-callback")?.body).toEqual({
      callback_url: "http://127.0.0.1/cb?code=2",
    });
  });
});
