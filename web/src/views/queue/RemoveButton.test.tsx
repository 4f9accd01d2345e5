import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { settle } from "../../helpers/view-events.test-support";
import { RemoveButton } from "./RemoveButton";

const dom = mountedRoot();

describe("the queue's remove button", () => {
  it.each([
    ["reloads the lists once the service has removed the record", () => Promise.resolve(null), 1],
    ["leaves the lists as they are when the service refuses", () => Promise.reject(new Error("locked")), 0],
  ])("%s", async (_name, answer, reloads) => {
    const remove = vi.fn(answer);
    const reload = vi.fn();
    act(() => dom.root.render(<RemoveButton remove={remove} reload={reload} />));
    const button = dom.container.querySelector("button")!;
    expect(button.className).toBe("pj-btn danger");
    expect(reload).not.toHaveBeenCalled();
    await act(async () => button.click());
    expect(remove).toHaveBeenCalledTimes(1);
    expect(reload).toHaveBeenCalledTimes(reloads);
  });

  it.each([
    ["removed", (pending: { resolve: () => void }) => pending.resolve(), 1],
    ["refused", (pending: { reject: () => void }) => pending.reject(), 0],
  ])("sends one delete while it runs and takes clicks again once %s", async (_name, end, reloads) => {
    let pending = { resolve: () => {}, reject: () => {} };
    const remove = vi.fn(
      () =>
        new Promise<void>((resolve, reject) => {
          pending = { resolve, reject: () => reject(new Error("locked")) };
        }),
    );
    const reload = vi.fn();
    act(() => dom.root.render(<RemoveButton remove={remove} reload={reload} />));
    const button = dom.container.querySelector("button")!;
    await act(async () => button.click());
    expect(button.disabled).toBe(true);
    await act(async () => button.click());
    expect(remove).toHaveBeenCalledTimes(1);
    await act(async () => end(pending));
    await settle();
    expect(button.disabled).toBe(false);
    expect(reload).toHaveBeenCalledTimes(reloads);
    await act(async () => button.click());
    expect(remove).toHaveBeenCalledTimes(2);
  });
});
