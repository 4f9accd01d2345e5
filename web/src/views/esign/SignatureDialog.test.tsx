import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { byTestId, mountInEnglish, typeText } from "../../helpers/view-events.test-support";

vi.mock("../../shell/api", () => ({ api: {}, hasRoute: () => true }));

const { SignatureDialog } = await import("./SignatureDialog");
const dom = mountedRoot({ clearStorage: true });

describe("the signature dialog", () => {
  it("stays open with its work when the pointer is pressed beside it", async () => {
    const close = vi.fn();
    await mountInEnglish(
      dom,
      <SignatureDialog displayName="Anna" notify={() => {}} onClose={close} onSaved={() => {}} />,
    );
    await typeText(byTestId<HTMLInputElement>(dom.container, "es-sig-label"), "Initials");
    const backdrop = byTestId(dom.container, "es-sig-dialog").parentElement!;
    await act(async () => void backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(close).not.toHaveBeenCalled();
    expect(byTestId<HTMLInputElement>(dom.container, "es-sig-label").value).toBe("Initials");
  });
});
