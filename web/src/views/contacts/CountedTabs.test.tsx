import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { CountedTabs } from "./CountedTabs";

const dom = mountedRoot();

function Tabs() {
  const [tab, setTab] = useState<"overview" | "people" | "empty">("overview");
  return (
    <CountedTabs
      tabs={[
        ["overview", "Overview", null],
        ["people", "People", 12],
        ["empty", "Devices", 0],
      ]}
      testIdPrefix="t-"
      value={tab}
      onChange={setTab}
    />
  );
}

const tab = (id: string) => dom.container.querySelector<HTMLButtonElement>(`[data-testid=t-${id}]`)!;

describe("CountedTabs", () => {
  it("shows each tab's count after its label, a zero too, and none where the count is null", () => {
    act(() => dom.root.render(<Tabs />));
    expect([tab("overview"), tab("people"), tab("empty")].map((button) => button.textContent)).toEqual([
      "Overview",
      "People (12)",
      "Devices (0)",
    ]);
    expect(dom.container.querySelector("[role=tablist]")!.className).toBe("ct-tabs");
  });

  it("reports the chosen tab and marks it selected", () => {
    act(() => dom.root.render(<Tabs />));
    expect(tab("overview").getAttribute("aria-selected")).toBe("true");
    act(() => tab("people").click());
    expect(tab("people").getAttribute("aria-selected")).toBe("true");
    expect(tab("people").className).toBe("active");
    expect(tab("overview").getAttribute("aria-selected")).toBe("false");
  });
});
