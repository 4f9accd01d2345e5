import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { byTestId, click, mountInEnglish, typeText } from "../../helpers/view-events.test-support";

vi.mock("../../shell/api", () => ({
  api: new Proxy({}, { get: () => async () => [] }),
  hasRoute: () => true,
}));

const { Tools } = await import("./Tools");
const dom = mountedRoot({ clearStorage: true });
const store = { envelopes: [], templates: [], providers: [], local_certs: [], stamps: [] };

describe("the tabs of the signing tools", () => {
  it("keep what was typed in a tab while another tab is shown", async () => {
    await mountInEnglish(dom, <Tools store={store} reload={() => {}} showToast={() => {}} connectChannels={[]} />);
    const typed: [tab: string, field: string, text: string][] = [
      ["templates", "es-tpl-name", "NDA"],
      ["templates", "es-tpl-body", "Between {{ceg_nev}} and us"],
      ["digital_id", "es-id-name", "Anna Kovács"],
      ["reminders", "es-reminders-message", "Please sign"],
    ];
    for (const [tab, field, text] of typed) {
      await click(byTestId(dom.container, `es-tool-${tab}`));
      await typeText(byTestId<HTMLInputElement>(dom.container, field), text);
    }
    await click(byTestId(dom.container, "es-tool-verify"));
    for (const [tab, field, text] of typed) {
      await click(byTestId(dom.container, `es-tool-${tab}`));
      expect(byTestId<HTMLInputElement>(dom.container, field).value, field).toBe(text);
    }
  });
});
