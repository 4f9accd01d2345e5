import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { BUILTIN_CODES, BUILTIN_LANGUAGES, isRtlLanguage, toBcp47 } from "./languages";
import {
  ensureLocaleLoaded,
  formatPair,
  hasLocaleCatalogue,
  isLocaleLoaded,
  lookupKey,
  readStoredLanguage,
  storeLanguage,
  translatePair,
  type FormatArgs,
  type Strings,
} from "./translate";
import { api } from "../shell/api";
import { loadServiceAnswerTexts, setPageTranslator } from "../helpers/service-texts";

export interface CustomLocale {
  code: string;
  name: string;
  strings: Record<string, string>;
}

export interface LanguageEntry {
  code: string;
  name: string;
  englishName?: string;
  region?: string;
  builtin: boolean;
}

export interface I18nValue {
  lang: string;
  isHu: boolean;
  bcp47: string;
  setLang: (code: string) => void;
  languages: LanguageEntry[];
  customLocales: CustomLocale[];
  t: (key: string) => string;
  tr: (hu: string, en: string) => string;
  trf: (hu: string, en: string, args: FormatArgs) => string;
  saveCustomLocale: (code: string, name: string, strings: Record<string, string>) => Promise<void>;
  deleteCustomLocale: (code: string) => Promise<void>;
  reloadCustomLocales: () => Promise<void>;
}

const I18nContext = createContext<I18nValue | null>(null);

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error("useI18n must be used inside I18nProvider");
  return value;
}

export function languageSubtitle(entry: LanguageEntry): string {
  const parts: string[] = [];
  if (entry.englishName && entry.englishName.toLowerCase() !== entry.name.toLowerCase()) parts.push(entry.englishName);
  else if (!entry.builtin) parts.push("Custom");
  parts.push(entry.code.toUpperCase());
  return parts.join(" · ");
}

export function I18nProvider({ children, initialLang }: { children: ReactNode; initialLang?: string }) {
  const [lang, setLangState] = useState(() => initialLang ?? readStoredLanguage());
  const [revision, setRevision] = useState(0);
  const [customLocales, setCustomLocales] = useState<CustomLocale[]>([]);

  const load = useCallback((code: string) => {
    if (hasLocaleCatalogue(code) && !isLocaleLoaded(code)) {
      void ensureLocaleLoaded(code).then((ok) => ok && setRevision((r) => r + 1));
    }
  }, []);

  useEffect(() => load(lang), [lang, load]);

  // The service's texts in another language than Hungarian: their English twins load once, after
  // the page has started, and the views draw again to word the texts they show. The lookups stay
  // the same functions (the tables are read at each call), so no view reads its lists again.
  const [answerTexts, setAnswerTexts] = useState(0);
  useEffect(() => {
    if (lang !== "hu") void loadServiceAnswerTexts().then((ok) => ok && setAnswerTexts((n) => n + 1));
  }, [lang]);

  useEffect(() => {
    document.documentElement.lang = toBcp47(lang);
    document.documentElement.dir = isRtlLanguage(lang) ? "rtl" : "ltr";
  }, [lang]);

  // The same list again keeps the one held: a new array would give every view new translation
  // functions, and the views that read their lists in callbacks keyed on them would read them
  // again (the whole notes list twice at every start).
  const keepCustomLocales = useCallback((next: CustomLocale[]) => {
    setCustomLocales((current) => (JSON.stringify(current) === JSON.stringify(next) ? current : next));
  }, []);
  const reloadCustomLocales = useCallback(async () => {
    try {
      const list = await api.listLocales();
      keepCustomLocales(Array.isArray(list) ? list : []);
    } catch {
      keepCustomLocales([]);
    }
  }, [keepCustomLocales]);

  useEffect(() => {
    void reloadCustomLocales();
  }, [reloadCustomLocales]);

  const setLang = useCallback((code: string) => {
    setLangState(code);
    storeLanguage(code);
  }, []);

  const saveCustomLocale = useCallback(async (code: string, name: string, strings: Record<string, string>) => {
    const record = (await api.upsertLocale(code, { body: { name, strings } })) as CustomLocale;
    setCustomLocales((list) => {
      if (list.some((entry) => entry.code === record.code))
        return list.map((entry) => (entry.code === record.code ? record : entry));
      return [...list, record].sort((a, b) => a.code.localeCompare(b.code));
    });
  }, []);

  const deleteCustomLocale = useCallback(
    async (code: string) => {
      await api.deleteLocale(code);
      setCustomLocales((list) => list.filter((entry) => entry.code !== code));
      if (code === lang) setLang("hu");
    },
    [lang, setLang],
  );

  const custom: Strings | undefined = useMemo(
    () => customLocales.find((entry) => entry.code === lang)?.strings,
    [customLocales, lang],
  );

  const lookups = useMemo(() => {
    // A loaded catalogue and a new list of custom languages rebuild the lookups.
    void revision;
    void customLocales;
    const tr = (hu: string, en: string) => translatePair(lang, hu, en, custom);
    setPageTranslator(tr);
    return {
      t: (key: string) => lookupKey(lang, key, custom),
      tr,
      trf: (hu: string, en: string, args: FormatArgs) => formatPair(lang, hu, en, args, custom),
    };
  }, [lang, revision, custom, customLocales]);

  const value = useMemo<I18nValue>(() => {
    void answerTexts; // the service's texts loaded: the views draw again
    return {
      lang,
      isHu: lang === "hu",
      bcp47: toBcp47(lang),
      setLang,
      languages: [
        ...BUILTIN_LANGUAGES.map((l) => ({
          code: l.code,
          name: l.name,
          englishName: l.englishName,
          region: l.region,
          builtin: true,
        })),
        ...customLocales
          .filter((c) => !BUILTIN_CODES.has(c.code))
          .map((c) => ({ code: c.code, name: c.name, builtin: false })),
      ],
      customLocales,
      ...lookups,
      saveCustomLocale,
      deleteCustomLocale,
      reloadCustomLocales,
    };
  }, [lang, answerTexts, customLocales, lookups, setLang, saveCustomLocale, deleteCustomLocale, reloadCustomLocales]);

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}
