// The e-signature view's service texts: the providers listed from the start and the refusals of
// opening a PDF outside the application.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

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
  },
  [
    // Opening a PDF outside the application whose file is gone.
    ["A PDF fájl nem található: {0}", "The PDF file was not found: {0}"],
  ],
);
