import { describe, expect, it } from "vitest";
import { english } from "../i18n/fixed-language.test-support";
import { serviceText } from "./service-texts";

// No view's table is imported here: the frame's texts are there from the start, a view's come
// with the view's modules.
describe("where the service texts come from", () => {
  it.each([
    ["Alapértelmezett munkaterület", "Default workspace"],
    ["AI Agent (Szabályozott Vault)", "AI Agent (governed Vault)"],
    ["Általános · Quendrial Zozuz", "General · Quendrial Zozuz"],
    [
      "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva (cobrelane_cloud_sync → cloud.quendrial.app).",
      "Offline / Air-Gapped mode active: outgoing internet connection blocked (cobrelane_cloud_sync → cloud.quendrial.app).",
    ],
  ])("the frame words %s without any view loaded", (hu, en) => {
    expect(serviceText(hu, english)).toBe(en);
  });

  it.each([
    [
      "../views/esign/ProvidersTab",
      "Magyar e-Személyi / USB Token (PKCS#11)",
      "Hungarian eID card / USB token (PKCS#11)",
    ],
    ["../views/sync/SyncView", "Érvénytelen mappanév", "Invalid folder name"],
    [
      "../views/commander/TransferStrip",
      "Megállítva hiba miatt: Hozzáférés megtagadva (Permission denied, os error 13)",
      "Stopped because of an error: Access denied (Permission denied, os error 13)",
    ],
    [
      "../views/monitor/AlertsTab",
      "Gép nem elérhető (offline): Office PC",
      "Machine not reachable (offline): Office PC",
    ],
    ["../views/chat/room-rules", "Csatlakozott gép", "Connected machine"],
    [
      "../views/roles/GantrellView",
      "Kijelölt projekt dokumentumok olvasása AI és rendszerbeállítások nélkül.",
      "Reads the chosen project documents, without AI or system settings.",
    ],
  ])(
    "%s brings its text %s, worded once the view has loaded",
    async (view, hu, en) => {
      expect(serviceText(hu, english)).toBe(hu);
      await import(/* @vite-ignore */ view);
      expect(serviceText(hu, english)).toBe(en);
    },
    // The first import of a view transforms the whole tree of its modules: on a busy machine
    // that alone can take longer than the default time-out of a test.
    120_000,
  );
});
