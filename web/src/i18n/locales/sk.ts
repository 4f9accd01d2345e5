// The sk locale catalogue: English source text to its translation.
const catalogue: Record<string, string> = {
  "Module not built yet": "Modul zatiaľ nie je k dispozícii",
  "The {0} module's view is not part of this build yet. The rest of the application keeps working.":
    "Zobrazenie modulu {0} zatiaľ nie je súčasťou tejto verzie. Zvyšok aplikácie funguje ďalej.",
  "Back to Varmello": "Späť na Varmello",
  "Return to Varmello": "Späť na Varmello",
  Retry: "Skúsiť znova",
  Reload: "Znovu načítať",
  "Copy error details": "Kopírovať podrobnosti chyby",
  "Loading content…": "Načítava sa obsah…",
  "Early Alpha Terms of Service": "Podmienky používania Early Alpha",
  "I have read and accept the Early Alpha Terms (version {0}).":
    "Prečítal(a) som a súhlasím s podmienkami Early Alpha (verzia {0}).",
  "Start offline (local-only network mode)": "Spustiť offline (iba lokálna sieť)",
  "Accept and start": "Prijať a začať",
  "Saving…": "Ukladá sa…",
  Print: "Tlačiť",
  "Open the full terms": "Otvoriť úplné podmienky",
  "Early Alpha Terms accepted. Welcome to Quendrial Zozuz!":
    "Podmienky Early Alpha prijaté. Vitajte v Quendrial Zozuz!",
  "No favorites": "Žiadne obľúbené",
  More: "Viac",
  "Quendrial Zozuz Guided Tour": "Sprievodca Quendrial Zozuz",
  Back: "Späť",
  Next: "Ďalej",
  Finish: "Dokončiť",
  "FAQ ({0})": "Časté otázky ({0})",
  "Keyboard Shortcuts ({0})": "Klávesové skratky ({0})",
  "No matching FAQ entries": "Žiadne zodpovedajúce otázky",
  "Theme: ": "Téma: ",
  "Connect your Quendrial ID to unlock collaborative editing, synced settings, tickets and cloud access!":
    "Pripojte svoje Quendrial ID pre spoločné úpravy, synchronizované nastavenia, tikety a prístup do cloudu!",
};

export default catalogue;
