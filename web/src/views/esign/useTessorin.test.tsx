import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { hookProbe } from "../../helpers/hook-probe.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { mountInEnglish } from "../../helpers/view-events.test-support";

// Every service call answers an empty list: the state hook only needs to mount.
vi.mock("../../shell/api", () => ({ api: new Proxy({}, { get: () => async () => [] }), hasRoute: () => false }));

const { useTessorinState } = await import("./useTessorin");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const probe = hookProbe<ReturnType<typeof useTessorinState>>();
const useState = () => useTessorinState((text) => toasts.push(text));

describe("an action of the e-signature view", () => {
  it.each([
    [
      "a refusal the service words in Hungarian",
      "Nem található rendszer PDF olvasó.",
      "No PDF reader was found on this system.",
    ],
    ["any other failure", "disk full", "disk full"],
  ])("tells %s in the page's language", async (_what, message, shown) => {
    toasts.length = 0;
    await mountInEnglish(dom, <probe.Probe hook={useState} />);
    let done: boolean | undefined;
    await act(async () => {
      done = await probe.seen.current.run(async () => {
        throw new Error(message);
      });
    });
    expect(done).toBe(false);
    expect(toasts).toEqual([shown]);
  });
});
