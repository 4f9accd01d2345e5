import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { byTestId, click, mountInEnglish, settle, typeText } from "../../helpers/view-events.test-support";

// The authorisation start is held until the test answers it, or refused with `refusal`.
const held = vi.hoisted(() => ({ asked: 0, answers: [] as Array<(value: unknown) => void>, refusal: "" }));
vi.mock("../../shell/api", () => ({
  api: {
    tessorinAdobeOauthStart: () => {
      held.asked += 1;
      if (held.refusal) return Promise.reject(new Error(held.refusal));
      return new Promise((done) => held.answers.push(done));
    },
  },
  hasRoute: () => true,
}));
vi.mock("../../shell/bridge/commands", () => ({ openExternal: () => {} }));

const { ProvidersTab } = await import("./ProvidersTab");
const dom = mountedRoot({ clearStorage: true });
const adobe = { id: "prov_adobe_sign", kind: "adobe_sign", display_name: "Adobe", oauth_client_id: "abc" };

async function openAdobeEditor(opened: string[], notices: string[]) {
  await mountInEnglish(
    dom,
    <ProvidersTab
      providers={[adobe]}
      reload={() => {}}
      notify={(text) => notices.push(text)}
      onOpenExternalUrl={(url) => opened.push(url)}
    />,
  );
  await click(byTestId(dom.container, "es-provider-configure"));
  return byTestId<HTMLButtonElement>(dom.container, "es-provider-adobe-oauth");
}

describe("starting the Adobe authorisation", () => {
  it("opens one authorisation page however often it is clicked while the service answers", async () => {
    Object.assign(held, { asked: 0, answers: [], refusal: "" });
    const opened: string[] = [];
    const button = await openAdobeEditor(opened, []);
    await click(button);
    await click(button);
    expect(held.asked).toBe(1);
    held.answers[0]({ authorize_url: "https://secure.eu1.adobesign.com/oauth" });
    await settle();
    expect(opened).toEqual(["https://secure.eu1.adobesign.com/oauth"]);
    expect(button.disabled).toBe(false);
  });

  it("tells a refusal and can be tried again", async () => {
    Object.assign(held, { asked: 0, answers: [], refusal: "Client id unknown" });
    const notices: string[] = [];
    const button = await openAdobeEditor([], notices);
    await click(button);
    expect(notices).toEqual(["Client id unknown"]);
    await click(button);
    expect(held.asked).toBe(2);
  });
});

describe("configuring another provider while the editor holds changes", () => {
  const other = { id: "prov_other", kind: "rest_api", display_name: "Other Sign" };
  it.each([
    ["a changed field, answered no", "es-provider-base-url", false, "Adobe"],
    ["a typed secret, answered yes", "es-provider-secret", true, "Other Sign"],
    ["no change", "", false, "Other Sign"],
  ])("asks first (%s)", async (_what, field, answer, shown) => {
    const asked = vi.spyOn(window, "confirm").mockReturnValue(answer);
    await mountInEnglish(dom, <ProvidersTab providers={[adobe, other]} reload={() => {}} notify={() => {}} />);
    await click(dom.container.querySelectorAll<HTMLElement>("[data-testid=es-provider-configure]")[0]);
    if (field) await typeText(byTestId<HTMLInputElement>(dom.container, field), "https://sign.example");
    await click(dom.container.querySelectorAll<HTMLElement>("[data-testid=es-provider-configure]")[1]);
    expect(asked).toHaveBeenCalledTimes(field ? 1 : 0);
    if (field) expect(asked.mock.calls[0][0]).toBe('Unsaved changes in "Adobe". Close without saving?');
    expect(byTestId(dom.container, "es-provider-editor").querySelector("strong")?.textContent).toBe(shown);
    asked.mockRestore();
  });
});
