import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { useBusyIds } from "./useBusyIds";
import { deferred, settled } from "../helpers/deferred.test-support";

const dom = mountedRoot();

/** One button per item; each waits for the test to settle that item's action. */
function Rows({ actions }: { actions: Record<string, () => Promise<void>> }) {
  const busy = useBusyIds();
  return (
    <>
      {Object.keys(actions).map((id) => (
        <button
          key={id}
          data-testid={id}
          disabled={busy.has(id)}
          onClick={() => void busy.run(id, actions[id]).catch(() => {})}
        />
      ))}
      {/* A start that comes while the item's button is disabled (a key, another control). */}
      <button data-testid="again-a" onClick={() => void busy.run("a", actions.a).catch(() => {})} />
    </>
  );
}

describe("useBusyIds", () => {
  it("keeps each item waiting until its own action ends, whichever ends first, and ignores a second start", async () => {
    const first = deferred();
    const second = deferred();
    const a = vi.fn(() => first.promise);
    const b = vi.fn(() => second.promise);
    act(() => dom.root.render(<Rows actions={{ a, b }} />));
    const button = (id: string) => dom.container.querySelector<HTMLButtonElement>(`[data-testid=${id}]`)!;
    act(() => button("a").click());
    act(() => button("b").click());
    expect([button("a").disabled, button("b").disabled]).toEqual([true, true]);
    act(() => button("again-a").click());
    expect(a).toHaveBeenCalledTimes(1);

    await act(async () => second.resolve());
    await settled();
    expect([button("a").disabled, button("b").disabled]).toEqual([true, false]);
    // A failed action frees its item too.
    await act(async () => first.reject(new Error("refused")));
    await settled();
    expect(button("a").disabled).toBe(false);
    act(() => button("a").click());
    expect(a).toHaveBeenCalledTimes(2);
  });
});
