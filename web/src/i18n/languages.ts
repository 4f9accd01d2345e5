// The built-in languages and the tag rules for every language the interface can show.

export interface BuiltinLanguage {
  code: string;
  name: string;
  englishName: string;
  bcp47: string;
  region: string;
}

export const BUILTIN_LANGUAGES: readonly BuiltinLanguage[] = [
  { code: "hu", name: "Magyar", englishName: "Hungarian", bcp47: "hu-HU", region: "HU" },
  { code: "en", name: "English", englishName: "English", bcp47: "en-US", region: "GB" },
  { code: "de", name: "Deutsch", englishName: "German", bcp47: "de-DE", region: "DE" },
  { code: "es", name: "Español", englishName: "Spanish", bcp47: "es-ES", region: "ES" },
  { code: "tr", name: "Türkçe", englishName: "Turkish", bcp47: "tr-TR", region: "TR" },
  { code: "ro", name: "Română", englishName: "Romanian", bcp47: "ro-RO", region: "RO" },
  { code: "sk", name: "Slovenčina", englishName: "Slovak", bcp47: "sk-SK", region: "SK" },
  { code: "sr", name: "Srpski", englishName: "Serbian", bcp47: "sr-RS", region: "RS" },
];

export const BUILTIN_CODES = new Set(BUILTIN_LANGUAGES.map((language) => language.code));

export const EXTRA_BCP47: Readonly<Record<string, string>> = {
  fr: "fr-FR",
  it: "it-IT",
  pl: "pl-PL",
  nl: "nl-NL",
  pt: "pt-PT",
  cs: "cs-CZ",
  uk: "uk-UA",
  hr: "hr-HR",
  ja: "ja-JP",
  zh: "zh-CN",
  ko: "ko-KR",
  ar: "ar-SA",
  he: "he-IL",
  sv: "sv-SE",
  fi: "fi-FI",
  da: "da-DK",
  no: "nb-NO",
  nb: "nb-NO",
  el: "el-GR",
  bg: "bg-BG",
  sl: "sl-SI",
  ru: "ru-RU",
};

const kRtl = new Set(["ar", "he", "iw", "fa", "ur"]);

export function baseSubtag(code: string): string {
  return String(code ?? "")
    .trim()
    .toLowerCase()
    .split(/[-_]/)[0];
}

export function isRtlLanguage(code: string): boolean {
  return kRtl.has(baseSubtag(code));
}

/** Whether the date, number and sorting formatters take the tag: they throw on any other. */
function isLanguageTag(tag: string): boolean {
  try {
    return Intl.getCanonicalLocales(tag).length === 1;
  } catch {
    return false;
  }
}

/** The tag that views format with. A custom code that is no language tag ("en_gb", "x-") is
 *  tried with "-" for "_", else the views format in English rather than throw. */
export function toBcp47(code: string): string {
  const trimmed = String(code ?? "").trim();
  if (trimmed === "") return "en-US";
  const builtin = BUILTIN_LANGUAGES.find((language) => language.code === trimmed);
  if (builtin) return builtin.bcp47;
  const mapped = EXTRA_BCP47[baseSubtag(trimmed)];
  if (mapped) return mapped;
  if (isLanguageTag(trimmed)) return trimmed;
  const dashed = trimmed.replace(/_/g, "-");
  return isLanguageTag(dashed) ? dashed : "en-US";
}
