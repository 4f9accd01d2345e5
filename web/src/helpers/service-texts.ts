// The texts the service writes in Hungarian into records it makes itself (the default workspace,
// the built-in roles), each with its English twin, so that a page in another language shows them
// in its own; a text the user wrote or changed is not in the table and shows as it is.

const kServiceTexts: Record<string, string> = {
  "Alapértelmezett munkaterület": "Default workspace",
  "Helyi fájlkezelő munkaterület (id.quendrial.app modell)": "Local file manager workspace (id.quendrial.app model)",
  "Tulajdonos / Admin": "Owner / Admin",
  "Munkavállaló (Alap munkatér)": "Employee (standard workspace)",
  "Beszállító / Külső partner": "Supplier / External partner",
  "Ügyfél (Csak betekintés)": "Client (view only)",
  "AI Agent (Szabályozott Vault)": "AI Agent (governed Vault)",
  "Teljes körű hozzáférés minden géphez, meghajtóhoz, AI modellhez és csatornához.":
    "Full access to every machine, drive, AI model and channel.",
  "Zavarmentes munkatér, helyi LAN gép-olvasás, napi token keret és piszkozatkészítés.":
    "A distraction-free workspace, read access to machines on the local network, a daily token allowance and drafting.",
  "Csak egy kijelölt megosztási mappához és kiválasztott csatornához fér hozzá.":
    "Reaches only one shared folder and the chosen channels.",
  "Kijelölt projekt dokumentumok olvasása AI és rendszerbeállítások nélkül.":
    "Reads the chosen project documents, without AI or system settings.",
  "Vuduvuv Vaultból feloldott fájlok, szigorú napi token korlát és emberi jóváhagyásos piszkozat.":
    "Files unlocked from the Vuduvuv Vault, a strict daily token limit and drafts a person approves.",
};

/** The service's own text in the page's language (through its `tr`); any other text as it is. */
export function serviceText(text: string, tr: (hu: string, en: string) => string): string {
  const english = kServiceTexts[text];
  return english === undefined ? text : tr(text, english);
}
