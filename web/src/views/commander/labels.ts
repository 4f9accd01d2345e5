// The words the commander and its dialogs show for the service's codes (conflict policies,
// compare modes and results, name cases, item states, filters): the code stays the value sent,
// the user reads the catalogue's text in the page's language.
type Tr = (hu: string, en: string) => string;

const kLabels: Record<string, Record<string, [string, string]>> = {
  conflict: {
    overwrite_newer: ["Felülírás, ha újabb", "Overwrite if newer"],
    overwrite: ["Felülírás", "Overwrite"],
    skip: ["Kihagyás", "Skip"],
    rename: ["Átnevezés", "Rename"],
  },
  compare_mode: {
    metadata: ["Méret és dátum", "Size and date"],
    blake3: ["BLAKE3 tartalom", "BLAKE3 content"],
    byte_exact: ["Bájtról bájtra", "Byte by byte"],
  },
  compare_status: {
    only_left: ["Csak bal oldalon", "Left only"],
    only_right: ["Csak jobb oldalon", "Right only"],
    different: ["Eltérő", "Different"],
    equal: ["Azonos", "Equal"],
    same: ["Azonos", "Equal"],
  },
  case: {
    unchanged: ["Változatlan", "Unchanged"],
    lower: ["kisbetűs", "lower case"],
    upper: ["NAGYBETŰS", "UPPER CASE"],
    title: ["Szókezdő Nagybetű", "Title Case"],
    snake: ["aláhúzással_tagolt", "snake_case"],
    kebab: ["kötőjellel-tagolt", "kebab-case"],
  },
  item: {
    failed: ["Hibás", "Failed"],
    pending: ["Függőben", "Pending"],
    done: ["Kész", "Done"],
    skipped: ["Kihagyva", "Skipped"],
    all: ["Mind", "All"],
    running: ["Folyamatban", "Running"],
    copying: ["Másolás", "Copying"],
    verifying: ["Ellenőrzés", "Verifying"],
  },
  history: {
    all: ["Mind", "All"],
    completed: ["Sikeres", "Completed"],
    failed: ["Hibás", "Failed"],
    deleted_cancelled: ["Törölt / megszakított", "Deleted / cancelled"],
    copy: ["Másolás", "Copy"],
    move: ["Áthelyezés", "Move"],
    cloud: ["Felhő", "Cloud"],
  },
  error_mode: { continue: ["Folytatás", "Continue"], stop: ["Leállás", "Stop"] },
  window: { stay: ["Nyitva marad", "Stay open"], dock: ["Letétel alulra", "Dock to bottom"] },
};

export type LabelGroup = keyof typeof kLabels;

/** The text of a code in its group; an unknown code is shown as it came. */
export function codeLabel(group: LabelGroup, code: string | undefined, tr: Tr): string {
  const pair = kLabels[group]?.[code ?? ""];
  return pair ? tr(pair[0], pair[1]) : (code ?? "");
}

export function knownCodes(group: LabelGroup): string[] {
  return Object.keys(kLabels[group] ?? {});
}
