import { describe, expect, it, vi } from "vitest";
import { orToastFailure } from "./toast-failure";

describe("orToastFailure", () => {
  it("resolves true and toasts nothing when the action succeeds", async () => {
    const toast = vi.fn();
    expect(await orToastFailure(toast, async () => "done")).toBe(true);
    expect(toast).not.toHaveBeenCalled();
  });

  it.each([
    ["an error", new Error("A mentés nem sikerült."), "A mentés nem sikerült."],
    ["a plain value", "offline", "offline"],
  ])("toasts the text of %s thrown and resolves false", async (_, thrown, text) => {
    const toast = vi.fn();
    expect(
      await orToastFailure(toast, async () => {
        throw thrown;
      }),
    ).toBe(false);
    expect(toast).toHaveBeenCalledExactlyOnceWith(text);
  });

  it("words the failure the caller's way when told", async () => {
    const toast = vi.fn();
    await orToastFailure(
      toast,
      () => Promise.reject(new Error("disk full")),
      (failure) => `Error: ${(failure as Error).message}`,
    );
    expect(toast).toHaveBeenCalledExactlyOnceWith("Error: disk full");
  });
});
