// The de locale catalogue: English source text to its translation.
const catalogue: Record<string, string> = {
  "Module not built yet": "Modul noch nicht verfügbar",
  "The {0} module's view is not part of this build yet. The rest of the application keeps working.":
    "Die Ansicht des Moduls {0} ist in diesem Build noch nicht enthalten. Der Rest der Anwendung funktioniert weiter.",
  "Back to Varmello": "Zurück zu Varmello",
  "Return to Varmello": "Zurück zu Varmello",
  Retry: "Erneut versuchen",
  Reload: "Neu laden",
  "Copy error details": "Fehlerdetails kopieren",
  "Loading content…": "Inhalt wird geladen…",
  "Early Alpha Terms of Service": "Nutzungsbedingungen der Early Alpha",
  "I have read and accept the Early Alpha Terms (version {0}).":
    "Ich habe die Early-Alpha-Bedingungen (Version {0}) gelesen und akzeptiere sie.",
  "Start offline (local-only network mode)": "Offline starten (nur lokales Netzwerk)",
  "Accept and start": "Akzeptieren und starten",
  "Saving…": "Speichern…",
  Print: "Drucken",
  "Open the full terms": "Vollständige Bedingungen öffnen",
  "Early Alpha Terms accepted. Welcome to Quendrial Zozuz!":
    "Early-Alpha-Bedingungen akzeptiert. Willkommen bei Quendrial Zozuz!",
  "No favorites": "Keine Favoriten",
  More: "Mehr",
  "Quendrial Zozuz Guided Tour": "Quendrial Zozuz – Geführte Tour",
  Back: "Zurück",
  Next: "Weiter",
  Finish: "Fertig",
  "FAQ ({0})": "FAQ ({0})",
  "Keyboard Shortcuts ({0})": "Tastenkürzel ({0})",
  "No matching FAQ entries": "Keine passenden FAQ-Einträge",
  "Theme: ": "Design: ",
  "Connect your Quendrial ID to unlock collaborative editing, synced settings, tickets and cloud access!":
    "Verbinden Sie Ihre Quendrial ID für gemeinsames Bearbeiten, synchronisierte Einstellungen, Tickets und Cloud-Zugriff!",
};

export default catalogue;
