import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { useBusyNotify } from "./useBusyNotify";

type Hook = ReturnType<typeof useBusyNotify>;

function renderHook(notify: (text: string) => void) {
  const seen: { current: Hook | null } = { current: null };
  function Probe() {
    seen.current = useBusyNotify(notify);
    return null;
  }
  return { seen, Probe };
}

describe("useBusyNotify", () => {
  const mounted = mountedRoot();
  it("reports a failure's text once, clears the busy flag and ignores a second start while one runs", async () => {
    const notes: string[] = [];
    const { seen, Probe } = renderHook((text) => notes.push(text));
    await act(async () => mounted.root.render(<Probe />));
    let release: () => void = () => undefined;
    let first: Promise<boolean> = Promise.resolve(false);
    let second: Promise<boolean> = Promise.resolve(true);
    await act(async () => {
      first = seen.current!.run(() => new Promise<void>((_, reject) => (release = () => reject(new Error("nope")))));
      second = seen.current!.run(async () => undefined);
    });
    expect(seen.current!.busy).toBe(true);
    expect(await second).toBe(false);
    await act(async () => release());
    expect(await first).toBe(false);
    expect(notes).toEqual(["nope"]);
    expect(seen.current!.busy).toBe(false);
    let ok = false;
    await act(async () => {
      ok = await seen.current!.run(async () => undefined);
    });
    expect(ok).toBe(true);
    expect(notes).toEqual(["nope"]);
  });
});
