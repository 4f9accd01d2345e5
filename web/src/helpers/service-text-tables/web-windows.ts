// The desktop shell's texts of a web-page window: its refusals of an address, which come back to
// the page as the open command's error, and the title of a note's own window.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban.":
      "Only secure HTTPS web pages can be opened in the Skarvel window.",
    "Wendolary — Jegyzet": "Wendolary — Note",
  },
  [["Érvénytelen URL: {0}", "Invalid URL: {0}"]],
);
