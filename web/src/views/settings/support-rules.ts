// The pure rules of the support tab.

/** The fixed note the service gives with the LAN bridge's status, in the page's language; any
 *  other note is shown as the service wrote it. */
export function lanBridgeNote(note: string, tr: (hu: string, en: string) => string): string {
  if (note === "Régi gépek (Win 7 / macOS < 11) böngészőből a LAN URL-en és 6 jegyű PIN-nel kapcsolódhatnak.")
    return tr(
      "Régi gépek (Win 7 / macOS < 11) böngészőből a LAN URL-en és 6 jegyű PIN-nel kapcsolódhatnak.",
      "Older machines (Win 7 / macOS < 11) can connect from a browser at the LAN address with the 6-digit PIN.",
    );
  return note;
}
