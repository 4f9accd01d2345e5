import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { MonitorRules } from "./monitor-rules";
import type { Sensor, Snapshot } from "./monitor-types";
import { SecurityTab } from "./SecurityTab";
import { renderInLanguage } from "../../i18n/in-language.test-support";

const dom = mountedRoot();

const sensor = (id: string): Sensor => ({
  id,
  name: id,
  category: "security",
  status: "active",
  installable_plugin: false,
  detail: "",
  version: "1",
  enabled: true,
});

const descriptions = () =>
  [...dom.container.querySelectorAll("[data-testid=monitor-sensor]")].map((card) => [
    card.getAttribute("data-id"),
    card.querySelector("[data-testid=monitor-sensor-description]")?.textContent,
  ]);

describe("the security tab's sensor cards", () => {
  it.each([
    [
      "en",
      [
        ["quendrial_egress_firewall", "Outbound rules; in local-only mode all outside traffic is blocked."],
        ["macos_firewall", "macOS application firewall."],
        ["some_vendor_plugin", "A pluggable security sensor that reports to the alerts."],
      ],
    ],
    [
      "hu",
      [
        ["quendrial_egress_firewall", "Kimenő szabályok; helyi módban minden külső forgalom tiltva."],
        ["macos_firewall", "A macOS alkalmazás-tűzfala."],
        ["some_vendor_plugin", "Csatlakoztatható biztonsági érzékelő, amely a riasztásokhoz jelent."],
      ],
    ],
  ])("say in %s what each sensor guards, and a general line for an unknown one", async (lang, expected) => {
    const snapshot = {
      security_sensors: ["quendrial_egress_firewall", "macos_firewall", "some_vendor_plugin"].map(sensor),
    } as unknown as Snapshot;
    const rules = { security_section_enabled: true, enabled_security_plugins: {} } as unknown as MonitorRules;
    await renderInLanguage(
      dom,
      lang,
      <SecurityTab snapshot={snapshot} rules={rules} saving={false} saveRules={async () => undefined} />,
    );
    expect(descriptions()).toEqual(expected);
  });
});
