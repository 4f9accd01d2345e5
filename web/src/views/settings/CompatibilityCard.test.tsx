import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { CompatibilityCard } from "./CompatibilityCard";

// The report as the service writes it: its labels, warning and table in Hungarian.
const report = {
  host_os: "linux",
  os_version: "12",
  host_arch: "x86_64",
  tier_label: "Tier 1 — Teljes natív támogatás",
  webview_ok: true,
  warnings: [
    "Másik felhasználói fiókban is fut a Quendrial Zozuz ezen a gépen (anna, bea). Frissítés előtt érdemes ott is kilépni vagy rendszergazdai telepítővel frissíteni.",
  ],
  matrix: [
    {
      platform: "macOS (régi Intel)",
      versions: "macOS 10.13 – 10.15 Catalina",
      support_label: "Tier 3 — Vállalati LAN Web-Híd",
      delivery: "Böngésző (telepítés nélkül)",
      notes: "Safari/Chrome/Firefox-ból 6 számjegyű PIN kóddal eléri az irodai LAN Web-Hidat.",
    },
    {
      platform: "Linux & Raspberry Pi",
      versions: "Ubuntu 22.04+, Debian 12+ (x64/ARM64)",
      support_label: "Tier 1 — Desktop + Szerver",
      delivery: ".AppImage, .deb, APT Repó",
      notes: "Ideális 24/7 vállalati LAN Web-Híd és Corvastine P2P relay központként is.",
    },
  ],
};

describe("the compatibility card", () => {
  const dom = mountedRoot();
  const draw = (lang: string) => {
    drawTranslated(dom, <CompatibilityCard compatibility={report} />, lang);
    act(() =>
      (dom.container.querySelector('[data-testid="compatibility-matrix-toggle"]') as HTMLButtonElement).click(),
    );
    const rows = [...dom.container.querySelectorAll('[data-testid="compatibility-matrix"] tbody tr')];
    return {
      host: dom.container.querySelector('[data-testid="compatibility-host"]')?.textContent,
      warning: dom.container.querySelector(".settings-note")?.textContent,
      rows: rows.map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent)),
    };
  };

  it("shows the service's report in English on an English page", () => {
    expect(draw("en")).toEqual({
      host: "linux 12 (x86_64) · Tier 1 — Full native support WebView OK",
      warning:
        "Quendrial Zozuz is also running under another user account on this machine (anna, bea). Before updating, quit it there too or update with the administrator installer.",
      rows: [
        [
          "macOS (older Intel)",
          "macOS 10.13 – 10.15 Catalina",
          "Tier 3 — Company LAN Web Bridge",
          "Browser (no installation)",
          "Reaches the office LAN Web Bridge from Safari/Chrome/Firefox with a 6-digit PIN.",
        ],
        [
          "Linux & Raspberry Pi",
          "Ubuntu 22.04+, Debian 12+ (x64/ARM64)",
          "Tier 1 — Desktop + Server",
          ".AppImage, .deb, APT repository",
          "Ideal as a 24/7 company LAN Web Bridge and as a Corvastine P2P relay hub.",
        ],
      ],
    });
  });

  it("keeps the service's own texts on a Hungarian page", () => {
    const shown = draw("hu");
    expect(shown.host).toBe("linux 12 (x86_64) · Tier 1 — Teljes natív támogatás WebView OK");
    expect(shown.warning).toBe(report.warnings[0]);
    expect(shown.rows[1]).toEqual(Object.values(report.matrix[1]));
  });
});
