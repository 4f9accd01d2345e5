// What was typed in the vault's forms and not acted on yet, kept for the window's life when the
// user opens another module, so that coming back shows it again: the catalogue's location and
// label, the search text, a secret's name and kind (never its value, nor a password or phrase),
// and the seal and decrypt paths. The view writes it as the fields change.
import { keptSlot } from "../../helpers/kept-state";

export interface KeptVaultForms {
  scanUri: string | null;
  scanLabel: string;
  cloudMirror: boolean;
  query: string;
  secretName: string;
  secretKind: string;
  sourcePath: string;
  containerLabel: string;
  removeSource: boolean;
  decryptFolder: string | null;
}

const kBlank: KeptVaultForms = {
  scanUri: null,
  scanLabel: "",
  cloudMirror: false,
  query: "",
  secretName: "",
  secretKind: "ai_api",
  sourcePath: "",
  containerLabel: "",
  removeSource: false,
  decryptFolder: null,
};

const kept = keptSlot<KeptVaultForms>("vault-forms", () => kBlank);

/** The forms as the view left them (blank the first time). */
export const keptVaultForms = (): KeptVaultForms => kept.read();

/** Keeps the forms' fields as they are now; `change` names only the ones changed. */
export function keepVaultForms(change: Partial<KeptVaultForms>): void {
  kept.write({ ...kept.read(), ...change });
}
