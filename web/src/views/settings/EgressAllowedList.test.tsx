import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { EgressAllowedList } from "./EgressAllowedList";
import { renderInLanguage } from "../../i18n/in-language.test-support";

const dom = mountedRoot();

describe("the calls the egress guard let out", () => {
  it.each([
    ["hu", "Kiengedett külső hívások: 2"],
    ["en", "Outbound calls let out: 2"],
  ])("are listed newest first with host, purpose and mode (%s)", async (lang, summary) => {
    const recent = [
      { timestamp_ms: 1_000, service: "app_update_check", target: "updates.veyrholt.eu", mode: "eu_veyrholt" },
      { timestamp_ms: 2_000, service: "pkarr_publish", target: "pkarr.quendrial.eu", mode: "eu_veyrholt" },
    ];
    await renderInLanguage(dom, lang, <EgressAllowedList total={2} recent={recent} />);
    const list = dom.container.querySelector("[data-testid=settings-egress-allowed]");
    expect(list?.querySelector("summary")?.textContent).toBe(summary);
    const rows = Array.from(list?.querySelectorAll("tbody tr") ?? [], (row) =>
      Array.from(row.querySelectorAll("td"), (cell) => cell.textContent).slice(1),
    );
    expect(rows).toEqual([
      ["pkarr.quendrial.eu", "pkarr_publish", "eu_veyrholt"],
      ["updates.veyrholt.eu", "app_update_check", "eu_veyrholt"],
    ]);
  });

  it("says when nothing has left the machine", async () => {
    await renderInLanguage(dom, "en", <EgressAllowedList total={0} recent={[]} />);
    expect(dom.container.textContent).toContain("Nothing has left the machine yet.");
  });
});
