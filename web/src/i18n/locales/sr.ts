// The sr locale catalogue: English source text to its translation.
const catalogue: Record<string, string> = {
  "Module not built yet": "Modul još nije dostupan",
  "The {0} module's view is not part of this build yet. The rest of the application keeps working.":
    "Prikaz modula {0} još nije deo ove verzije. Ostatak aplikacije nastavlja da radi.",
  "Back to Varmello": "Nazad na Varmello",
  "Return to Varmello": "Nazad na Varmello",
  Retry: "Pokušaj ponovo",
  Reload: "Ponovo učitaj",
  "Copy error details": "Kopiraj detalje greške",
  "Loading content…": "Učitavanje sadržaja…",
  "Early Alpha Terms of Service": "Uslovi korišćenja Early Alpha",
  "I have read and accept the Early Alpha Terms (version {0}).":
    "Pročitao/la sam i prihvatam uslove Early Alpha (verzija {0}).",
  "Start offline (local-only network mode)": "Pokreni van mreže (samo lokalna mreža)",
  "Accept and start": "Prihvati i počni",
  "Saving…": "Čuvanje…",
  Print: "Štampaj",
  "Open the full terms": "Otvori kompletne uslove",
  "Early Alpha Terms accepted. Welcome to Quendrial Zozuz!":
    "Uslovi Early Alpha prihvaćeni. Dobro došli u Quendrial Zozuz!",
  "No favorites": "Nema omiljenih",
  More: "Više",
  "Quendrial Zozuz Guided Tour": "Vođena tura kroz Quendrial Zozuz",
  Back: "Nazad",
  Next: "Dalje",
  Finish: "Završi",
  "FAQ ({0})": "Česta pitanja ({0})",
  "Keyboard Shortcuts ({0})": "Prečice na tastaturi ({0})",
  "No matching FAQ entries": "Nema odgovarajućih pitanja",
  "Theme: ": "Tema: ",
  "Connect your Quendrial ID to unlock collaborative editing, synced settings, tickets and cloud access!":
    "Povežite svoj Quendrial ID za zajedničko uređivanje, sinhronizovana podešavanja, tikete i pristup oblaku!",
};

export default catalogue;
