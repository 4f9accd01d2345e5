import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { kDefaultRules, type MonitorRules } from "./monitor-rules";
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

describe("the security tab's sensor details", () => {
  it.each([
    ["en", "Aktív hálózati mód: local_only", "Active network mode: Local Only / Air-gapped"],
    ["en", "Aktív hálózati mód: eu_veyrholt", "Active network mode: EU Veyrholt · Zero Big-Tech"],
    ["hu", "Aktív hálózati mód: custom_self_hosted", "Aktív hálózati mód: Saját szerver (BYO)"],
    ["en", "Aktív hálózati mód: some_new_mode", "Active network mode: Some new mode"],
  ])("on a page in %s the egress guard's %j reads %j, its mode in words", async (lang, detail, shown) => {
    const snapshot = {
      security_sensors: [{ ...sensor("quendrial_egress_firewall"), detail }],
    } as unknown as Snapshot;
    const rules = { security_section_enabled: true, enabled_security_plugins: {} } as unknown as MonitorRules;
    await renderInLanguage(
      dom,
      lang,
      <SecurityTab snapshot={snapshot} rules={rules} saving={false} saveRules={async () => undefined} />,
    );
    expect(dom.container.querySelector("[data-testid=monitor-sensor-detail]")?.textContent).toBe(shown);
  });
});

describe("the security tab's switches", () => {
  const sensors = [
    sensor("quendrial_pq_vault"),
    { ...sensor("clamav_local_plugin"), enabled: false },
    { ...sensor("eset_endpoint_plugin"), status: "scanning" },
  ];
  const draw = async (rules: MonitorRules, saveRules = vi.fn(async () => undefined)) => {
    await renderInLanguage(
      dom,
      "en",
      <SecurityTab
        snapshot={{ security_sensors: sensors } as unknown as Snapshot}
        rules={rules}
        saving={false}
        saveRules={saveRules}
      />,
    );
    return saveRules;
  };
  const cards = () => [...dom.container.querySelectorAll<HTMLElement>("[data-testid=monitor-sensor]")];
  const switchOf = (card: HTMLElement) => card.querySelector<HTMLInputElement>("input[type=checkbox]")!;
  const click = (element: HTMLElement | null) => act(async () => element!.click());

  it("labels an unknown status inactive and files a switched-off sensor under inactive", async () => {
    await draw(kDefaultRules);
    expect(cards().map((card) => card.querySelector("[data-testid=monitor-sensor-status]")?.textContent)).toEqual([
      "Active",
      "Active",
      "Inactive",
    ]);
    await click(dom.container.querySelector("[data-testid=monitor-sensor-filter-inactive]"));
    // The filter goes by the switch and the reported status, not by the label.
    expect(cards().map((card) => card.dataset.id)).toEqual(["clamav_local_plugin"]);
  });

  it("disables every sensor switch and counts every sensor inactive with the section off", async () => {
    await draw({ ...kDefaultRules, security_section_enabled: false });
    expect(cards().every((card) => switchOf(card).disabled && !switchOf(card).checked)).toBe(true);
    await click(dom.container.querySelector("[data-testid=monitor-sensor-filter-inactive]"));
    expect(cards()).toHaveLength(3);
  });

  it("asks before switching an active sensor off and saves its entry as false", async () => {
    const saveRules = await draw(kDefaultRules);
    await click(switchOf(cards()[0]));
    expect(saveRules).not.toHaveBeenCalled();
    expect(dom.container.querySelector("[data-testid=monitor-confirm-off]")?.textContent).toContain(
      "Are you sure you want to disable “quendrial_pq_vault”?",
    );
    await click(dom.container.querySelector<HTMLElement>("[data-testid=monitor-confirm-off] .danger"));
    expect(saveRules).toHaveBeenCalledWith(
      expect.objectContaining({ enabled_security_plugins: { quendrial_pq_vault: false } }),
      "quendrial_pq_vault: Disabled",
    );
  });

  it("puts the keyboard on the question's Cancel, cancels on Escape and gives the focus back to the switch", async () => {
    const saveRules = await draw(kDefaultRules);
    const asked = () => dom.container.querySelector<HTMLElement>("[data-testid=monitor-confirm-off]");
    for (const answer of ["escape", "confirm"] as const) {
      switchOf(cards()[0]).focus();
      await click(switchOf(cards()[0]));
      expect(document.activeElement?.textContent).toBe("Cancel");
      if (answer === "escape")
        await act(async () => {
          document.activeElement!.dispatchEvent(
            new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
          );
        });
      else await click(asked()!.querySelector<HTMLElement>(".danger"));
      expect(asked()).toBeNull();
      expect(document.activeElement).toBe(switchOf(cards()[0]));
    }
    expect(saveRules).toHaveBeenCalledTimes(1);
  });

  it("switches a sensor that is off back on at once", async () => {
    const saveRules = await draw(kDefaultRules);
    await click(switchOf(cards()[1]));
    expect(saveRules).toHaveBeenCalledWith(
      expect.objectContaining({ enabled_security_plugins: { clamav_local_plugin: true } }),
      "clamav_local_plugin: Enabled",
    );
  });
});
