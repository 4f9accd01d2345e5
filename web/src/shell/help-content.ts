// The help dialog's questions and shortcuts, and its search rule.
import { keyLabel } from "../helpers/keyboard";
import { COMMANDER_ACTIONS } from "./commander-actions";

export interface HelpShortcut {
  key: string;
  hu: string;
  en: string;
}

export interface HelpQuestion {
  q: [string, string];
  a: [string, string];
}

/** The commander's actions that the help lists (from the action table, so the keys shown are the
 *  keys bound), then the editor's and the dialogs' own keys. */
export const HELP_SHORTCUTS: readonly HelpShortcut[] = [
  ...COMMANDER_ACTIONS.filter((action) => action.help).map(({ keys, help }) => ({
    key: keys[0],
    hu: help![0],
    en: help![1],
  })),
  { key: "Ctrl+S", hu: "Fájl mentése a szerkesztőben", en: "Save active document in editor" },
  { key: "Ctrl+F", hu: "Keresés a megnyitott dokumentumban", en: "Find inside open document" },
  { key: "Esc", hu: "Aktív párbeszédablak / néző bezárása", en: "Close active modal or viewer" },
];

export const HELP_QUESTIONS: readonly HelpQuestion[] = [
  {
    q: ["Mi a másolás utáni BLAKE3 visszaolvasásos ellenőrzés?", "What is Post-Copy BLAKE3 Read-Back Verification?"],
    a: [
      "Normál másoláskor a BLAKE3 hash olvasás közben készül. A visszaolvasás a megírt fájlt újra beolvassa a célhelyről (kétszeres lemezművelet); külső meghajtókhoz ajánlott.",
      "Normal copies hash with BLAKE3 while reading. Read-back re-reads the written file from the destination (twice the disk I/O); advised for external drives.",
    ],
  },
  {
    q: [
      "Hogyan frissítek vagy térek vissza egy korábbi kiadásra?",
      "How do I update or roll back to an earlier release?",
    ],
    a: [
      "Beállítások, Frissítések fül: a kiadások elérhetők maradnak, újabbat telepíthetsz, régebbire visszaléphetsz; a beállítások és a fájlok megmaradnak.",
      "Settings, Updates tab: releases stay available; install a newer one or roll back to an older one; your settings and files are kept.",
    ],
  },
  {
    q: ["Hogyan csomagolok vagy bontok ki ZIP archívumot?", "How do I pack or extract a ZIP archive?"],
    a: [
      "Az Alt+F5 a kijelölést az átellenes panelbe csomagolja; az Alt+F9 kibontja a .zip, .tar.gz és .tgz fájlokat.",
      "Alt+F5 packs the selection into the opposite pane; Alt+F9 unpacks .zip, .tar.gz and .tgz files.",
    ],
  },
  {
    q: [
      "Hogyan működik a mappa-összehasonlítás, a folytatható Brisquell és a Cobrelane?",
      "How do Folder Compare, Resumable Brisquell and Cobrelane work?",
    ],
    a: [
      "A mappa-összehasonlítás egy- vagy kétirányú szinkront kínál; a megszakadt másolások az adatbázisban tárolt 4 MiB-os ellenőrzőpontoktól folytatódnak; a meghajtóleltár megőrzi a hardverazonosítókat, méreteket és a változások előzményeit.",
      "Folder compare offers one- or two-way sync; interrupted copies resume from 4 MiB checkpoints kept in the database; the drive inventory keeps hardware ids, sizes and change history.",
    ],
  },
  {
    q: ["Hogyan kapcsolom be a rejtett fájlokat (.git, .env)?", "How do I toggle hidden dotfiles (.git, .env)?"],
    a: ["Beállítások, Általános fül; munkaterenként tárolódik.", "Settings, General tab; it is stored per workspace."],
  },
  {
    q: [
      "Hogyan működnek a munkaterek, az áruház és a Quendrial ID szinkron?",
      "How do Workspaces, the Store and Quendrial ID sync work?",
    ],
    a: [
      "Munkaterenként saját mappák, téma, nyelv és kitűzött widgetek; bejelentkezés után több profil egy gépen; a beállítások felhős szinkronja választható.",
      "Each workspace has its own folders, theme, language and pinned widgets; several profiles per machine after sign-in; cloud sync of the configuration is optional.",
    ],
  },
  {
    q: ["Tárolja valamilyen központi szerver a fájljaimat?", "Is any central server storing my files?"],
    a: [
      "Alapból nem: a felület a 127.0.0.1 címen futó helyi szolgáltatással beszél, munkamenetenkénti tokennel; a gépek közti szinkron végponttól végpontig titkosított; felhős leltár csak kérésre.",
      "Not by default: the interface talks to its local service on 127.0.0.1 with a per-session token; peer sync is end-to-end encrypted; cloud inventory only when you opt in.",
    ],
  },
];

type Translate = (hu: string, en: string) => string;

export function filterQuestions(query: string, tr: Translate): HelpQuestion[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...HELP_QUESTIONS];
  return HELP_QUESTIONS.filter((item) => `${tr(...item.q)}\n${tr(...item.a)}`.toLowerCase().includes(needle));
}

export function filterShortcuts(query: string, tr: Translate, apple?: boolean): HelpShortcut[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...HELP_SHORTCUTS];
  return HELP_SHORTCUTS.filter((item) =>
    [item.key, keyLabel(item.key, apple), tr(item.hu, item.en)].some((text) => text.toLowerCase().includes(needle)),
  );
}
