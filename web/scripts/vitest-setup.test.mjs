import { describe, expect, it, vi } from "vitest";

describe("the test files' waitFor", () => {
  it("keeps waiting past the library's 1 s default", async () => {
    let calls = 0;
    // With the 50 ms interval the condition holds only after about 1.5 s of polling.
    await vi.waitFor(() => {
      calls += 1;
      expect(calls).toBeGreaterThan(30);
    });
    expect(calls).toBe(31);
  });

  it("keeps a timeout the test names", async () => {
    await expect(vi.waitFor(() => expect(false).toBe(true), { timeout: 100 })).rejects.toThrow();
    await expect(vi.waitFor(() => expect(false).toBe(true), 100)).rejects.toThrow();
  });
});
