import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { resetConnectionForTest } from "./connection";
import { answerByPath } from "./service-stubs.test-support";
import { useAuthStatus } from "./useAuthStatus";

const dom = mountedRoot();
let status: Record<string, unknown>;

function Status() {
  useAuthStatus({ showToast: () => {}, signedInText: () => "" });
  return null;
}

beforeEach(() => {
  resetConnectionForTest();
  vi.useFakeTimers();
  vi.stubGlobal("fetch", vi.fn(answerByPath({ "/api/auth/quendrial/status": () => status })));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const reads = () =>
  vi.mocked(fetch).mock.calls.filter(([input]) => new URL(String(input)).pathname === "/api/auth/quendrial/status")
    .length;

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("the sign-in status", () => {
  it("while a sign-in waits it is read every 700 ms, and again 600 ms and 1.6 s after a return to the window", async () => {
    status = { authenticated: false, login_in_progress: true };
    await act(async () => dom.root.render(<Status />));
    await advance(0);
    expect(reads()).toBe(1);
    await advance(700);
    expect(reads()).toBe(2);
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(reads()).toBe(3);
    // the first re-read after the focus, at 1,300
    await advance(600);
    expect(reads()).toBe(4);
    // the timer at 1,400 and 2,100, and the second re-read at 2,300
    await advance(1000);
    expect(reads()).toBe(7);
  });

  it("a signed-in status is not read on the short timer", async () => {
    status = { authenticated: true };
    await act(async () => dom.root.render(<Status />));
    await advance(0);
    await advance(5000);
    expect(reads()).toBe(1);
  });
});
