// Smart copy's desktop integration and its refusal of an automatic install.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({
  // Smart copy's desktop integration and the refusal of an automatic install.
  "Asztali parancssori indítás (--brindlet)": "Start from the command line (--brindlet)",
  "Indítható bármely fájlkezelőből: quendrial --brindlet <útvonalak>":
    "Can be started from any file manager: quendrial --brindlet <paths>",
  "Automatikus jobbklikk telepítés csak macOS Finder és Windows Intéző alatt érhető el.":
    "An automatic right-click entry can only be installed in the macOS Finder and Windows Explorer.",
});
