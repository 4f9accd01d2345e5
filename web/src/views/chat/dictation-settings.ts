// The dictation's choices and their storage: the speech models, the spoken languages, the stored
// model, language and auto-send switch; small enough to load with the chat view, while the
// engine and the recorder load when dictation is first used.
export const kSpeechModels = [
  {
    id: "Xenova/whisper-tiny",
    hu: "Whisper Tiny (EU Veyrholt alapértelmezett · ~40 MB)",
    en: "Whisper Tiny (EU Veyrholt default · ~40 MB)",
  },
  {
    id: "onnx-community/whisper-base",
    hu: "Whisper Base (Pontos · CPU ~75 MB)",
    en: "Whisper Base (Balanced · CPU ~75 MB)",
  },
  {
    id: "onnx-community/whisper-small",
    hu: "Whisper Small (Legpontosabb magyar · ~240 MB)",
    en: "Whisper Small (Highest accuracy · ~240 MB)",
  },
] as const;
export const kDefaultSpeechModel = kSpeechModels[0].id;

export const kSpeechLanguages: ReadonlyArray<readonly [string, string]> = [
  ["hungarian", "Magyar"],
  ["english", "English"],
  ["german", "Deutsch"],
  ["spanish", "Español"],
  ["french", "Français"],
  ["auto", "Automatikus"],
];

export const kModelKey = "murrowen-whisper-model";
export const kLanguageKey = "murrowen-whisper-lang";
export const kAutoSendKey = "murrowen-whisper-autosend";

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}
export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A full or closed storage keeps the choice for this page only.
  }
}

/** A model id of the table; anything else means the default model. */
export function knownModel(id: string | null | undefined): string {
  return kSpeechModels.some((model) => model.id === id) ? (id as string) : kDefaultSpeechModel;
}
export const storedModel = () => knownModel(readStorage(kModelKey));
/** The stored spoken language, or "" when none (or an unknown one) is stored. */
export function storedLanguageChoice(): string {
  const value = readStorage(kLanguageKey);
  return value && kSpeechLanguages.some(([code]) => code === value) ? value : "";
}
export function storedLanguage(interfaceIsHungarian: boolean): string {
  return storedLanguageChoice() || (interfaceIsHungarian ? "hungarian" : "english");
}
export const storedAutoSend = () => readStorage(kAutoSendKey) === "true";

/** Whether a worker's failure means the model files are not on this machine. */
export function isMissingModel(error: string, offlineOnly: boolean): boolean {
  return offlineOnly || /not found locally|local_files_only|allowRemoteModels/i.test(error);
}
