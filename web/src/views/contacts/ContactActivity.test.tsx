import { act } from "react";
import { describe, expect, it } from "vitest";
import { inTimeZone } from "../../helpers/clocks.test-support";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { ContactActivity, kNoActivity } from "./ContactActivity";

const dom = mountedRoot({ language: "en" });
const nothing = () => {};

describe("a follow-up date west of Greenwich", () => {
  // A follow-up is a calendar day, stored as the milliseconds of its UTC midnight. In New York
  // that moment is 20:00 (19:00 in winter) of the day before, which is not the day the user chose.
  inTimeZone("America/New_York");

  it("shows the chosen day, on the CRM line and on the logged interaction", () => {
    const chosen = Date.UTC(2026, 2, 29);
    expect(new Date(chosen).getDate()).toBe(28);
    drawTranslated(
      dom,
      <ContactActivity
        activity={{
          ...kNoActivity,
          interactions: [
            {
              id: "i1",
              kind: "call",
              direction: "outbound",
              subject: "Offer",
              body: "",
              occurred_at_ms: Date.UTC(2026, 2, 20, 15),
              next_followup_ms: chosen,
            },
          ],
        }}
        kind="person"
        id="p1"
        name="Anna"
        subjectType="person"
        companyId=""
        overview={null}
        crm={{ stage: "active", dealValue: 0, dealCurrency: "HUF", nextFollowupMs: chosen, now: Date.UTC(2026, 2, 1) }}
        onStage={nothing}
        onLogged={nothing}
        showToast={nothing}
      />,
      "en",
    );
    act(() => dom.container.querySelector<HTMLElement>("[data-testid=dossier-tab-crm]")!.click());
    const line = dom.container.querySelector("[data-testid=crm-followup]")?.textContent ?? "";
    expect(line).toContain("03/29/26");
    const entries = dom.container.textContent ?? "";
    expect(entries).toContain("Follow-up: 03/29/26");
    expect(entries).not.toContain("03/28/26");
  });
});
