import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { byTestId, chooseFiles, mountInEnglish } from "../../helpers/view-events.test-support";

const asked = vi.hoisted(() => ({ verifies: 0 }));
vi.mock("../../shell/api", () => ({
  api: {
    tessorinVerify: async () => {
      asked.verifies += 1;
      return { valid_all: true, signature_count: 1, document_sha256: "ab".repeat(32), signatures: [] };
    },
  },
  hasRoute: () => true,
}));

const { VerifyTab } = await import("./VerifyTab");
const dom = mountedRoot({ clearStorage: true });

describe("checking a chosen PDF", () => {
  it("tells a file that cannot be read, and checks the next one", async () => {
    asked.verifies = 0;
    const notices: [string, boolean | undefined][] = [];
    await mountInEnglish(dom, <VerifyTab notify={(text, error) => notices.push([text, error])} />);
    const input = byTestId<HTMLInputElement>(dom.container, "es-verify-file");
    const gone = new File(["%PDF-1.7"], "gone.pdf", { type: "application/pdf" });
    gone.arrayBuffer = () => Promise.reject(new Error("The file was removed"));
    await chooseFiles(input, [gone]);
    expect(notices).toEqual([["The file was removed", true]]);
    expect(asked.verifies).toBe(0);
    expect(input.disabled).toBe(false);
    const signed = new File(["%PDF-1.7"], "signed.pdf", { type: "application/pdf" });
    signed.arrayBuffer = async () => new TextEncoder().encode("%PDF-1.7").buffer;
    await chooseFiles(input, [signed]);
    expect(asked.verifies).toBe(1);
    expect(byTestId(dom.container, "es-verify-headline").textContent).toContain("VALID CRYPTOGRAPHIC SIGNATURE");
  });
});
