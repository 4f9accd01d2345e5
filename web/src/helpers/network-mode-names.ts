// The words of the network modes the service reports ("eu_veyrholt", "local_only"), as the
// settings name them; an unknown mode reads as words.
import { codeWords, type CodeWords } from "../components/coded-words";
import { stateText } from "./state-names";

export const NETWORK_MODE_WORDS: CodeWords = {
  eu_veyrholt: ["EU Veyrholt · 0 Big-Tech", "EU Veyrholt · Zero Big-Tech"],
  custom_self_hosted: ["Saját szerver (BYO)", "Self-Hosted (BYO)"],
  local_only: ["Csak helyi / Offline", "Local Only / Air-gapped"],
  standard: ["Publikus átjárhatóság", "Public Interop (Opt-in)"],
};

export function networkModeText(mode: string, tr: (hu: string, en: string) => string): string {
  return codeWords(NETWORK_MODE_WORDS, mode, tr) ?? stateText(mode, tr);
}
