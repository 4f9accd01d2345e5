// The monitor's alerts, their values kept.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({}, [
  ["Magas CPU terhelés: {0}% (küszöb: {1}%)", "High CPU load: {0}% (threshold: {1}%)"],
  ["Memória telítődés: {0}% (küszöb: {1}%)", "Memory nearly full: {0}% (threshold: {1}%)"],
  ["Kevés szabad tárhely ({0}): {1}% maradt (min: {2}%)", "Low free disk space ({0}): {1}% left (min: {2}%)"],
  [
    "Lassú gépközi kapcsolat ({0}): {1} ms (küszöb: {2} ms)",
    "Slow link between machines ({0}): {1} ms (threshold: {2} ms)",
  ],
  ["Lassú internet kapcsolat: {0} Mbps (min: {1} Mbps)", "Slow internet connection: {0} Mbps (min: {1} Mbps)"],
  ["Gép nem elérhető (offline): {0}", "Machine not reachable (offline): {0}"],
  ["Szokatlan erőforrás-használat ({0}): CPU {1}%, RAM {2} MB", "Unusual resource use ({0}): CPU {1}%, RAM {2} MB"],
]);
