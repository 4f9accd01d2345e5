// The host compatibility report of the settings.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    // The host compatibility report: the support tier, the platform table's labels, packages and notes.
    "Tier 1 — Teljes natív támogatás": "Tier 1 — Full native support",
    "Tier 1 — Teljes natív": "Tier 1 — Full native",
    "Tier 1 — Desktop + Szerver": "Tier 1 — Desktop + Server",
    "Tier 2 — Natív, Bubbles nélkül": "Tier 2 — Native, without Bubbles",
    "Tier 2 — PWA & LAN Web Kliens": "Tier 2 — PWA & LAN Web Client",
    "Tier 3 — Vállalati LAN Web-Híd": "Tier 3 — Company LAN Web Bridge",
    "Nem támogatott": "Not supported",
    "macOS (régi Intel)": "macOS (older Intel)",
    "Android (régebbi céges flotta)": "Android (older company fleet)",
    "Aláírt + Apple notarizált .dmg": "Signed + Apple-notarised .dmg",
    "Böngésző (telepítés nélkül)": "Browser (no installation)",
    ".AppImage, .deb, APT Repó": ".AppImage, .deb, APT repository",
    "Adaptív világos/sötét tálcaikon, Chat Heads, P2P, WebView2 beépítve.":
      "Adaptive light/dark tray icon, Chat Heads, P2P, WebView2 built in.",
    "Evergreen WebView2 Runtime szükséges (zárt céges géphez offline installerrel).":
      "Needs the Evergreen WebView2 Runtime (with the offline installer on a locked-down company machine).",
    "A telepítő kulturáltan jelzi az OS-minimumot; Chrome 109 / Firefox ESR-ben LAN Web-Híddal azonnal fut.":
      "The installer states the minimum OS politely; it runs at once in Chrome 109 / Firefox ESR through the LAN Web Bridge.",
    "Modern TLS 1.2/1.3 és vuduvuvtitkosítás hiánya miatt elengedve.":
      "Dropped for lack of modern TLS 1.2/1.3 and vuduvuv encryption.",
    "Safari/Chrome/Firefox-ból 6 számjegyű PIN kóddal eléri az irodai LAN Web-Hidat.":
      "Reaches the office LAN Web Bridge from Safari/Chrome/Firefox with a 6-digit PIN.",
    "Android Bubbles API chat fejek, külső Chrome OIDC, SAF galéria/fájlválasztó.":
      "Android Bubbles API chat heads, external Chrome OIDC, SAF gallery/file chooser.",
    "Teljes funkcionalitás; Messenger lebegő fej helyett standard push értesítés.":
      "Full functionality; standard push notifications instead of Messenger-style floating heads.",
    "Murrowen és Feldragone LAN Web-Hídon azonnal; natív App Store csomag ütemterven.":
      "Murrowen and Feldragone at once through the LAN Web Bridge; a native App Store package is on the roadmap.",
  },
  [
    // The compatibility report's warning (the other accounts' names) and the two platform notes
    // that name the peer-to-peer transport.
    [
      "Másik felhasználói fiókban is fut a Quendrial Zozuz ezen a gépen ({0}). Frissítés előtt érdemes ott is kilépni vagy rendszergazdai telepítővel frissíteni.",
      "Quendrial Zozuz is also running under another user account on this machine ({0}). Before updating, quit it there too or update with the administrator installer.",
    ],
    [
      "Gatekeeper-mentes, {0} P2P, Chat Heads és natív Varmello/Feldragone.",
      "Gatekeeper-free, {0} P2P, Chat Heads and native Varmello/Feldragone.",
    ],
    [
      "Ideális 24/7 vállalati LAN Web-Híd és {0} P2P relay központként is.",
      "Ideal as a 24/7 company LAN Web Bridge and as a {0} P2P relay hub.",
    ],
  ],
);
