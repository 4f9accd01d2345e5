// The e-signature view's service texts: the providers listed from the start and the refusals of
// opening a PDF outside the application.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";
import "./mail-addresses";

registerServiceTexts(
  {
    // The e-signature providers the service lists from the start.
    "Adobe Acrobat Sign (Opcionális 1-Click OAuth)": "Adobe Acrobat Sign (optional 1-click OAuth)",
    "Helyi OS Tanúsítványtár (macOS Keychain / Windows CNG)":
      "Local OS certificate store (macOS Keychain / Windows CNG)",
    "Magyar e-Személyi / USB Token (PKCS#11)": "Hungarian eID card / USB token (PKCS#11)",
    "DÁP eAláírás (Kizárólag magánszemély B2C!)": "DÁP eSign (private persons only, B2C!)",
    "Netlock (NETLOCK Sign · NMHH QTSP · 15 ingyen kredit)": "Netlock (NETLOCK Sign · NMHH QTSP · 15 free credits)",
    "FlintSign (QES/QSeal · On-Prem & DÁP Hibrid)": "FlintSign (QES/QSeal · on-prem & DÁP hybrid)",
    "ittírdala.hu / GoodID (Magyar AdES)": "ittírdala.hu / GoodID (Hungarian AdES)",
    "Egyéni CSC API v2.0 QTSP (Hash-Only EU)": "Custom CSC API v2.0 QTSP (hash-only EU)",
    // The refusal of opening a PDF outside the application on a machine without a PDF reader.
    "Nem található rendszer PDF olvasó.": "No PDF reader was found on this system.",
    // The signer's refusals of a document: an encrypted one, and one certified with no change
    // allowed (a new signature would break its certification).
    "Titkosított PDF nem írható alá: előbb el kell távolítani a titkosítást.":
      "An encrypted PDF cannot be signed: remove its encryption first.",
    "A PDF tanúsított (DocMDP P=1), és a tanúsítás semmilyen további változást nem enged, új aláírást sem: az aláírás érvénytelenné tenné, ezért a dokumentum nem írható alá.":
      "The PDF is certified (DocMDP P=1) and its certification allows no further change, not even a new signature: signing would make it invalid, so the document cannot be signed.",
  },
  [
    // Opening a PDF outside the application whose file is gone.
    ["A PDF fájl nem található: {0}", "The PDF file was not found: {0}"],
    // A local signature that failed, with the signer's reason.
    ["Helyi PAdES aláírási hiba: {0}", "Local PAdES signing failed: {0}"],
  ],
);
