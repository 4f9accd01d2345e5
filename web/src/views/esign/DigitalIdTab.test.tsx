import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { byTestId, click, mountInEnglish, settle } from "../../helpers/view-events.test-support";

// The delete is held until the test answers it; the view's reload is held the same way.
const held = vi.hoisted(() => ({ deletes: [] as string[], answers: [] as Array<() => void> }));
vi.mock("../../shell/api", () => ({
  api: {
    tessorinDeleteCert: (id: string) => {
      held.deletes.push(id);
      return new Promise<void>((done) => held.answers.push(done));
    },
  },
  hasRoute: () => true,
}));

const { DigitalIdTab } = await import("./DigitalIdTab");
const dom = mountedRoot({ clearStorage: true });

describe("deleting a digital ID", () => {
  it("asks the service once, however often the button is clicked before the list has reloaded", async () => {
    held.deletes.length = 0;
    held.answers.length = 0;
    let endReload = () => {};
    const reload = vi.fn(() => new Promise<void>((done) => (endReload = done)));
    const notices: string[] = [];
    const cert = { id: "cert_1", label: "Mine", algorithm: "ECDSA P-256", sha256_fingerprint: "ab".repeat(32) };
    await mountInEnglish(
      dom,
      <DigitalIdTab certs={[cert]} userName="" userEmail="" reload={reload} notify={(text) => notices.push(text)} />,
    );
    const button = byTestId<HTMLButtonElement>(dom.container, "es-id-delete");
    await click(button);
    await click(button);
    expect(held.deletes).toEqual(["cert_1"]);
    held.answers[0]();
    await settle();
    // Answered, but the list still shows the ID until the reload ends.
    expect(reload).toHaveBeenCalledTimes(1);
    await click(button);
    expect(held.deletes).toEqual(["cert_1"]);
    endReload();
    await settle();
    expect(button.disabled).toBe(false);
    expect(notices).toEqual([]);
  });
});
