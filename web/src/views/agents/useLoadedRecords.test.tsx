import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { useLoadedRecords } from "./useLoadedRecords";

const dom = mountedRoot();

function Names({ load }: { load: () => Promise<string[]> }) {
  const [names, setNames] = useLoadedRecords(load);
  return (
    <button data-testid="names" onClick={() => setNames((list) => [...list, "added"])}>
      {names.join(",") || "none"}
    </button>
  );
}

// Renders, then lets the load that the render started answer.
async function mount(load: () => Promise<string[]>) {
  await act(async () => dom.root.render(<Names load={load} />));
  await act(async () => {});
}

const shown = () => dom.container.querySelector<HTMLButtonElement>("[data-testid=names]")!;

describe("useLoadedRecords", () => {
  it("loads the records once and then keeps the panel's own changes", async () => {
    const load = vi.fn(async () => ["a", "b"]);
    await mount(load);
    expect(shown().textContent).toBe("a,b");
    act(() => shown().click());
    await mount(load);
    expect(shown().textContent).toBe("a,b,added");
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("keeps a change made while a slow load was on its way, on top of the loaded list", async () => {
    let answer: (names: string[]) => void = () => {};
    await mount(() => new Promise((resolve) => (answer = resolve)));
    act(() => shown().click());
    expect(shown().textContent).toBe("added");
    await act(async () => answer(["a", "b"]));
    expect(shown().textContent).toBe("a,b,added");
  });

  it("leaves the list empty when the load fails", async () => {
    await mount(async () => {
      throw new Error("offline");
    });
    expect(shown().textContent).toBe("none");
  });
});
