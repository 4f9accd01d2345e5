import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { byTestId, click, mountInEnglish, submit, typeText } from "../../helpers/view-events.test-support";

// Every call answers an empty list and is recorded by name.
const calls = vi.hoisted(() => [] as string[]);
vi.mock("../../shell/api", () => ({
  api: new Proxy(
    {},
    {
      get: (_, name) => async () => {
        calls.push(String(name));
        return [];
      },
    },
  ),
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

describe("Enter in a field of a tool's form", () => {
  const provider = { id: "prov_x", kind: "rest_api", display_name: "Example Sign", enabled: false };
  it.each([
    ["digital_id", "es-id-name", "es-id-form", "tessorinGenerateDigitalId"],
    ["templates", "es-tpl-name", "es-tpl-form", "tessorinUpsertTemplate"],
    ["reminders", "es-reminders-hours", "es-reminders-form", "tessorinUpdateReminderSettings"],
    ["providers", "es-provider-base-url", "es-provider-editor", "tessorinUpsertProvider"],
  ])("of the %s tab does what its primary button does", async (tab, field, form, route) => {
    await mountInEnglish(
      dom,
      <Tools store={{ ...store, providers: [provider] }} reload={() => {}} showToast={() => {}} connectChannels={[]} />,
    );
    await click(byTestId(dom.container, `es-tool-${tab}`));
    if (tab === "providers") await click(byTestId(dom.container, "es-provider-configure"));
    await typeText(byTestId<HTMLInputElement>(dom.container, field), "12");
    calls.length = 0;
    await submit(byTestId(dom.container, form));
    expect(calls).toContain(route);
  });
});
