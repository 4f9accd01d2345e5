import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { useToastedAction } from "./useToastedAction";
import { deferred, settled } from "../helpers/deferred.test-support";

const dom = mountedRoot();

/** A button whose action waits for the test to settle it; its label says whether it is busy. */
function Saver({ action, showToast }: { action: () => Promise<void>; showToast: (text: string) => void }) {
  const { busy, run } = useToastedAction(showToast);
  return (
    <button data-testid="go" disabled={busy} onClick={() => void run(action)}>
      {busy ? "busy" : "idle"}
    </button>
  );
}

describe("useToastedAction", () => {
  it("is busy while the action runs, ignores a second start and tells a failure in the toast", async () => {
    const pending = deferred();
    const action = vi.fn(() => pending.promise);
    const showToast = vi.fn();
    act(() => dom.root.render(<Saver action={action} showToast={showToast} />));
    const button = () => dom.container.querySelector<HTMLButtonElement>("[data-testid=go]")!;
    act(() => button().click());
    expect(button().textContent).toBe("busy");
    // A start that arrives before the button is disabled again (a second click, Enter) runs nothing.
    button().disabled = false;
    act(() => button().click());
    expect(action).toHaveBeenCalledTimes(1);
    await act(async () => pending.reject(new Error("A mentés nem sikerült.")));
    await settled();
    expect(showToast).toHaveBeenCalledWith("A mentés nem sikerült.");
    expect(button().textContent).toBe("idle");
  });

  it("says nothing when the action succeeds and can run again", async () => {
    const showToast = vi.fn();
    const action = vi.fn(() => Promise.resolve());
    act(() => dom.root.render(<Saver action={action} showToast={showToast} />));
    const button = () => dom.container.querySelector<HTMLButtonElement>("[data-testid=go]")!;
    await act(async () => button().click());
    await settled();
    await act(async () => button().click());
    await settled();
    expect(action).toHaveBeenCalledTimes(2);
    expect(showToast).not.toHaveBeenCalled();
    expect(button().textContent).toBe("idle");
  });
});
