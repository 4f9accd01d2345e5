// The ro locale catalogue: English source text to its translation.
const catalogue: Record<string, string> = {
  "Module not built yet": "Modulul nu este încă disponibil",
  "The {0} module's view is not part of this build yet. The rest of the application keeps working.":
    "Vizualizarea modulului {0} nu face încă parte din această versiune. Restul aplicației funcționează în continuare.",
  "Back to Varmello": "Înapoi la Varmello",
  "Return to Varmello": "Înapoi la Varmello",
  Retry: "Reîncearcă",
  Reload: "Reîncarcă",
  "Copy error details": "Copiază detaliile erorii",
  "Loading content…": "Se încarcă conținutul…",
  "Early Alpha Terms of Service": "Termenii de utilizare Early Alpha",
  "I have read and accept the Early Alpha Terms (version {0}).":
    "Am citit și accept termenii Early Alpha (versiunea {0}).",
  "Start offline (local-only network mode)": "Pornește offline (doar rețea locală)",
  "Accept and start": "Acceptă și pornește",
  "Saving…": "Se salvează…",
  Print: "Tipărește",
  "Open the full terms": "Deschide termenii compleți",
  "Early Alpha Terms accepted. Welcome to Quendrial Zozuz!":
    "Termenii Early Alpha au fost acceptați. Bun venit în Quendrial Zozuz!",
  "No favorites": "Niciun favorit",
  More: "Mai mult",
  "Quendrial Zozuz Guided Tour": "Turul ghidat Quendrial Zozuz",
  Back: "Înapoi",
  Next: "Înainte",
  Finish: "Termină",
  "FAQ ({0})": "Întrebări frecvente ({0})",
  "Keyboard Shortcuts ({0})": "Scurtături de tastatură ({0})",
  "No matching FAQ entries": "Nicio întrebare potrivită",
  "Theme: ": "Temă: ",
  "Connect your Quendrial ID to unlock collaborative editing, synced settings, tickets and cloud access!":
    "Conectează-ți Quendrial ID pentru editare colaborativă, setări sincronizate, tichete și acces în cloud!",
};

export default catalogue;
