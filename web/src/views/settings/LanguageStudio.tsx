// The language studio: edits custom locales and override layers of the built-in languages,
// checks every text (missing, placeholders, Hungarian left in, untranslated copies), imports and
// exports JSON and CSV locale files and prepares batches for an outside translator.
import { confirmDropChanges } from "../../components/unsaved-close";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useI18n, type I18nValue } from "../../i18n/I18nProvider";
import { KEYED_CATALOG } from "../../i18n/keyed-catalog";
import { BUILTIN_CODES, BUILTIN_LANGUAGES, isRtlLanguage } from "../../i18n/languages";
import { LanguagePicker } from "../../i18n/LanguagePicker";
import { LanguageFlag } from "../../i18n/LanguageFlag";
import { ensureLocaleLoaded, hasLocaleCatalogue, isLocaleLoaded, LOCALE_TABLES } from "../../i18n/translate";
import { loadBaseCatalogue, type BaseCatalogue } from "../../i18n/base-catalogue";
import { downloadText } from "../../helpers/saveFile";
import {
  aiBatchPrompt,
  buildRows,
  phraseSources,
  fullLocaleJson,
  isUntranslatedCopy,
  localeCsv,
  mergeStrings,
  moduleGroups,
  normalizeLocaleCode,
  parseLocaleFile,
  rowStatus,
  savedStrings,
  studioStats,
  type StudioRow,
} from "./studio-rules";
import { TextInput } from "../../components/TextInput";
import { StudioRowFields } from "./StudioRowFields";
import { Select } from "../../components/Select";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { FileImportButton } from "./FileImportButton";
import { valueOptions, withAllOption } from "../../components/select-options";
import "../../components/muted-pill.css";
import "../../components/status-banner.css";
import { errorText } from "../../components/error-text";

// A banner's own text is worded when it is drawn, so that it follows a change of the interface
// language (creating, importing or removing a language switches it); an error's message is kept
// as it came.
type Worded = (tr: I18nValue["tr"], trf: I18nValue["trf"]) => string;
type Banner = { kind: "ok" | "warn" | "err"; text: string | Worded } | null;

const kPresets: Array<[string, string]> = [
  ["fr", "Français"],
  ["it", "Italiano"],
  ["pl", "Polski"],
  ["nl", "Nederlands"],
  ["pt", "Português"],
  ["cs", "Čeština"],
  ["uk", "Українська"],
  ["hr", "Hrvatski"],
  ["sl", "Slovenščina"],
  ["bg", "Български"],
  ["el", "Ελληνικά"],
  ["sv", "Svenska"],
  ["fi", "Suomi"],
  ["ja", "日本語"],
  ["zh", "中文"],
  ["ko", "한국어"],
  ["ar", "العربية"],
  ["he", "עברית"],
];

function builtInTexts(code: string, rows: readonly StudioRow[]): Record<string, string> {
  const out: Record<string, string> = { ...(KEYED_CATALOG[code] ?? {}) };
  for (const row of rows) {
    if (row.kind !== "phrase") continue;
    if (code === "hu") out[row.id] = row.hu;
    else if (code === "en") out[row.id] = row.en;
    else if (LOCALE_TABLES[code]?.[row.id]) out[row.id] = LOCALE_TABLES[code][row.id];
  }
  return out;
}

/** The texts of `working` that differ (trimmed) from `baseline`: those changed and not saved. */
function changedTexts(working: Record<string, string>, baseline: Record<string, string>): Record<string, string> {
  return Object.fromEntries(
    Object.entries(working).filter(([id, text]) => text.trim() !== (baseline[id] ?? "").trim()),
  );
}

/** `shown` false: the studio is kept, hidden, while the dialog shows another tab; its save key
 *  then does nothing. `onUnsaved` hears the name of the edited language while it has texts
 *  changed and not saved (null once there are none), so that closing the dialog can ask first. */
export default function LanguageStudio({
  shown = true,
  onUnsaved,
}: { shown?: boolean; onUnsaved?: (name: string | null) => void } = {}) {
  const { lang, setLang, customLocales, tr, trf, saveCustomLocale, deleteCustomLocale } = useI18n();
  const [code, setCode] = useState(() => customLocales[0]?.code ?? lang ?? "hu");
  const [name, setName] = useState("");
  const [working, setWorking] = useState<Record<string, string>>({});
  const [baseline, setBaseline] = useState<Record<string, string>>({});
  const [catalogRevision, setCatalogRevision] = useState(0);
  const [phrasesLoading, setPhrasesLoading] = useState(true);
  const [base, setBase] = useState<BaseCatalogue>({});
  const [search, setSearch] = useState("");
  const [kind, setKind] = useState<"all" | "core" | "phrase">("all");
  const [module, setModule] = useState("all");
  const [status, setStatus] = useState<"all" | "missing" | "placeholder_error" | "hu_leak" | "modified">("all");
  const [reference, setReference] = useState("none");
  const [importMode, setImportMode] = useState<"merge" | "overwrite">("merge");
  const [batchSize, setBatchSize] = useState(50);
  const [addForm, setAddForm] = useState({ open: false, code: "", name: "", seed: "empty" });
  const [armed, setArmed] = useState(false);
  const [busy, setBusy] = useState<"save" | "create" | null>(null);
  const [banner, setBanner] = useState<Banner>(null);
  const [aiBox, setAiBox] = useState("");
  const listRef = useRef<HTMLDivElement>(null);

  const custom = customLocales.find((entry) => entry.code === code);
  const builtin = BUILTIN_CODES.has(code);
  const editable = !builtin || Boolean(custom);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- a loaded catalogue adds phrase rows
  const rows = useMemo(() => buildRows(phraseSources(base, LOCALE_TABLES)), [catalogRevision, base]);
  const rowIds = useMemo(() => new Set(rows.map((row) => row.id)), [rows]);
  const groups = useMemo(() => moduleGroups(rows), [rows]);

  // The phrase rows come from the base catalogue and the locale catalogues: all of them are read
  // when the studio opens.
  useEffect(() => {
    let stopped = false;
    // A catalogue that cannot be loaded leaves its phrases out; the core rows stay.
    void Promise.all([
      loadBaseCatalogue(),
      ...Object.keys(LOCALE_TABLES).map((c) => ensureLocaleLoaded(c).catch(() => false)),
    ]).then(([catalogue, ...results]) => {
      if (stopped) return;
      setBase(catalogue);
      if (results.some(Boolean)) setCatalogRevision((r) => r + 1);
      setPhrasesLoading(false);
    });
    return () => {
      stopped = true;
    };
  }, []);

  // Only a catalogue loaded now changes the rows: rebuilding the working copy for one already in
  // memory (a reference language chosen again, say) would drop the texts edited and not yet saved.
  useEffect(() => {
    let stopped = false;
    const codes = [code, reference].filter((c) => hasLocaleCatalogue(c) && !isLocaleLoaded(c));
    if (codes.length === 0) return;
    void Promise.all(codes.map((c) => ensureLocaleLoaded(c))).then((results) => {
      if (!stopped && results.some(Boolean)) setCatalogRevision((r) => r + 1);
    });
    return () => {
      stopped = true;
    };
  }, [code, reference]);

  // The working copy follows the edited language, its record, the rows and the catalogues.
  // The language last built from its record (null: built from no record).
  const builtFor = useRef<string | null>(null);
  const workingRef = useRef(working);
  workingRef.current = working;
  const baselineRef = useRef(baseline);
  baselineRef.current = baseline;
  useEffect(() => {
    let next: Record<string, string>;
    let nextName: string;
    if (builtin) {
      next = { ...builtInTexts(code, rows), ...(custom?.strings ?? {}) };
      nextName = custom?.name || BUILTIN_LANGUAGES.find((l) => l.code === code)?.name || code.toUpperCase();
    } else if (custom) {
      next = { ...custom.strings };
      nextName = custom.name;
    } else {
      next = {};
      nextName = code.toUpperCase();
    }
    // The same language built again from its record (saved or listed anew, a catalogue loaded):
    // the texts changed and not saved stay over it; another language starts afresh.
    const again = builtFor.current === code && custom !== undefined;
    builtFor.current = custom !== undefined ? code : null;
    const edits = again ? changedTexts(workingRef.current, baselineRef.current) : {};
    setWorking({ ...next, ...edits });
    setBaseline(next);
    if (!again) setName(nextName);
    setArmed(false);
  }, [code, custom, builtin, rows]);

  // Every row's status, counted again only when a text, the rows or the language change: not at
  // each letter typed into the search box or each banner (some 3,000 rows).
  const stats = useMemo(() => studioStats(rows, working, baseline, code), [rows, working, baseline, code]);
  // Another edited language rebuilds the working copy: texts changed and not saved would go
  // without a word, so the user is asked first.
  const unsavedName = editable && stats.modified > 0 ? name.trim() || code.toUpperCase() : null;
  useEffect(() => onUnsaved?.(unsavedName), [onUnsaved, unsavedName]);
  const mayLeave = () => confirmDropChanges(trf, unsavedName);
  const referenceText = useCallback(
    (row: StudioRow) =>
      reference === "none"
        ? ""
        : row.kind === "core"
          ? (KEYED_CATALOG[reference]?.[row.id] ?? "")
          : (LOCALE_TABLES[reference]?.[row.id] ?? ""),
    [reference],
  );
  const visible = useMemo(() => {
    const q = search.trim().toLowerCase();
    return rows.filter((row) => {
      if (kind !== "all" && row.kind !== kind) return false;
      if (module !== "all" && row.group !== module) return false;
      const text = working[row.id] ?? "";
      if (status === "modified" && text.trim() === (baseline[row.id] ?? "").trim()) return false;
      if (status !== "all" && status !== "modified" && rowStatus(row, text, code) !== status) return false;
      if (q === "") return true;
      return [row.id, row.hu, row.en, text, referenceText(row)].some((t) => t.toLowerCase().includes(q));
    });
  }, [rows, kind, module, status, search, working, baseline, code, referenceText]);

  const virtual = useVirtualizer({
    count: visible.length,
    getScrollElement: () => listRef.current,
    estimateSize: () => 126,
    overscan: 8,
  });

  // The language edited now: a save that answers after another one was chosen leaves that one's
  // working copy alone.
  const editedCode = useRef(code);
  editedCode.current = code;
  const save = useCallback(async () => {
    setBusy("save");
    try {
      const sent = working;
      const strings = savedStrings(working);
      await saveCustomLocale(code, name.trim() || code.toUpperCase(), strings);
      if (editedCode.current !== code) return;
      setBaseline(strings);
      // Text typed while the save ran stays, shown as modified against what was saved.
      setWorking((current) => (current === sent ? strings : current));
      setBanner({
        kind: "ok",
        text: (_tr, trf) =>
          trf("Elmentve ({0} lefordított kulcs · {1}%).", "Saved ({0} translated keys · {1}%).", [
            stats.translated,
            stats.percent,
          ]),
      });
    } catch (error) {
      setBanner({ kind: "err", text: errorText(error) });
    } finally {
      setBusy(null);
    }
  }, [working, saveCustomLocale, code, name, stats.translated, stats.percent]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (
        shown &&
        (event.ctrlKey || event.metaKey) &&
        event.key.toLowerCase() === "s" &&
        editable &&
        stats.modified > 0
      ) {
        event.preventDefault();
        void save();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [shown, editable, stats.modified, save]);

  const create = async () => {
    const newCode = normalizeLocaleCode(addForm.code);
    if (newCode.length < 2 || newCode.length > 16) {
      setBanner({
        kind: "warn",
        text: (tr) =>
          tr(
            "Adj meg 2–16 karakteres ISO nyelvi kódot (pl. fr, it, pl, uk, ja)!",
            "Enter a 2–16 char ISO language code (e.g., fr, it, pl, uk, ja)!",
          ),
      });
      return;
    }
    const newName = addForm.name.trim() || newCode.toUpperCase();
    if (!mayLeave()) return;
    setBusy("create");
    try {
      let strings: Record<string, string> = {};
      if (addForm.seed === "en") strings = Object.fromEntries(rows.map((row) => [row.id, row.en]));
      else if (addForm.seed === "hu") strings = Object.fromEntries(rows.map((row) => [row.id, row.hu]));
      else if (addForm.seed !== "empty") {
        await ensureLocaleLoaded(addForm.seed);
        strings = { ...(KEYED_CATALOG[addForm.seed] ?? {}), ...(LOCALE_TABLES[addForm.seed] ?? {}) };
      }
      await saveCustomLocale(newCode, newName, strings);
      setCode(newCode);
      setLang(newCode);
      setAddForm({ open: false, code: "", name: "", seed: "empty" });
      setBanner({
        kind: "ok",
        text: (_tr, trf) => trf("Új nyelv létrehozva: {0} ({1}).", "Created language: {0} ({1}).", [newName, newCode]),
      });
    } catch (error) {
      setBanner({ kind: "err", text: errorText(error) });
    } finally {
      setBusy(null);
    }
  };

  const enableOverride = async () => {
    try {
      await saveCustomLocale(code, BUILTIN_LANGUAGES.find((l) => l.code === code)?.name ?? code.toUpperCase(), {});
      setBanner({
        kind: "ok",
        text: (tr) =>
          tr(
            "Testreszabási réteg létrehozva. Most bármelyik sort módosíthatod és mentheted.",
            "Custom override layer enabled. You can now edit and save any line.",
          ),
      });
    } catch (error) {
      setBanner({ kind: "err", text: errorText(error) });
    }
  };

  const remove = async () => {
    if (!armed) {
      setArmed(true);
      return;
    }
    try {
      await deleteCustomLocale(code);
      if (builtin)
        setBanner({ kind: "ok", text: (tr) => tr("Gyári alapértékek visszaállítva.", "Restored built-in defaults.") });
      else {
        setCode("hu");
        setBanner({ kind: "ok", text: (tr) => tr("Egyéni nyelv törölve.", "Custom language removed.") });
      }
    } catch (error) {
      setBanner({ kind: "err", text: errorText(error) });
    }
    setArmed(false);
  };

  const importFile = async (file: File) => {
    let parsed: ReturnType<typeof parseLocaleFile>;
    try {
      parsed = parseLocaleFile(await file.text(), file.name);
    } catch {
      setBanner({
        kind: "err",
        text: (tr) =>
          tr(
            "Nem sikerült beolvasni a fájlt (JSON vagy CSV szükséges).",
            "Failed to parse file (expected valid JSON or CSV).",
          ),
      });
      return;
    }
    // A file that was read but could not be saved says the service's reason, not that it could
    // not be read: the same file can be chosen again once the cause is gone.
    try {
      if (editable && (!parsed.code || parsed.code === code)) {
        const merged = mergeStrings(working, parsed.strings, rowIds, importMode);
        setWorking(merged.working);
        setBanner({
          kind: "ok",
          text: (_tr, trf) =>
            trf("Beolvasva ({0}): {1} frissítve, {2} változatlan.", "Imported ({0}): {1} updated, {2} unchanged.", [
              parsed.format,
              merged.applied,
              merged.skipped,
            ]),
        });
      } else {
        const target = parsed.code || code;
        if (target !== code && !mayLeave()) return;
        await saveCustomLocale(target, parsed.name || name || target.toUpperCase(), parsed.strings);
        setCode(target);
        setLang(target);
        setBanner({
          kind: "ok",
          text: (_tr, trf) =>
            trf(
              "Nyelvi csomag importálva és mentve: {0} ({1} kulcs).",
              "Locale pack imported and saved: {0} ({1} keys).",
              [target, Object.keys(parsed.strings).length],
            ),
        });
      }
    } catch (error) {
      setBanner({ kind: "err", text: errorText(error) });
    }
  };

  const needsWork = (row: StudioRow) => {
    const text = working[row.id];
    const s = rowStatus(row, text, code);
    return s === "missing" || s === "hu_leak" || isUntranslatedCopy(row, text, code);
  };

  const makeBatch = async () => {
    const batch = visible.filter(needsWork).slice(0, batchSize);
    if (batch.length === 0) {
      setBanner({
        kind: "ok",
        text: (tr) => tr("Nincs több hiányzó kulcs ehhez a nyelvhez!", "No remaining missing keys for this language!"),
      });
      return;
    }
    const prompt = aiBatchPrompt(name, code, batch);
    try {
      await navigator.clipboard.writeText(prompt);
      setBanner({
        kind: "ok",
        text: (_tr, trf) =>
          trf(
            "AI fordítási prompt vágólapra másolva ({0} hiányzó kifejezés).",
            "AI translation prompt copied to clipboard ({0} missing items).",
            [batch.length],
          ),
      });
    } catch {
      setAiBox(prompt);
      setBanner({
        kind: "warn",
        text: (tr) =>
          tr("A prompt a szövegmezőbe került — másold ki manuálisan.", "Prompt placed in box below — copy manually."),
      });
    }
  };

  const applyAi = () => {
    if (!editable || aiBox.trim() === "") return;
    try {
      const parsed = parseLocaleFile(aiBox, "answer.json");
      const merged = mergeStrings(working, parsed.strings, rowIds, importMode);
      setWorking(merged.working);
      setAiBox("");
      setBanner({
        kind: merged.applied > 0 ? "ok" : "warn",
        text: (_tr, trf) =>
          trf(
            "AI JSON alkalmazva: {0} új fordítás beillesztve ({1} kihagyva). Ne felejts el Menteni!",
            "AI JSON applied: {0} translations merged ({1} skipped). Remember to Save!",
            [merged.applied, merged.skipped],
          ),
      });
    } catch {
      setBanner({
        kind: "err",
        text: (tr) =>
          tr(
            'Érvénytelen JSON válasz. Illeszd be pontosan a { "kulcs": "fordítás" } JSON objektumot.',
            'Invalid JSON response. Paste a valid { "key": "translation" } JSON object.',
          ),
      });
    }
  };

  const missingJson = () =>
    `${JSON.stringify(Object.fromEntries(rows.filter(needsWork).map((row) => [row.id, ""])), null, 2)}\n`;
  const rtl = isRtlLanguage(code);

  return (
    <div className="studio" data-testid="language-studio">
      <h3>
        {trf(
          "{0} alap UI kulcs + {1} kifejezés · RTL támogatás · JSON & CSV import/export · AI kötegelt fordítás",
          "{0} core UI keys + {1} phrases · RTL support · JSON & CSV import/export · AI batch assistant",
          [stats.core, stats.phrase],
        )}
      </h3>
      <LanguagePicker
        variant="pills"
        value={code}
        onChange={(next) => {
          if (next === code || !mayLeave()) return;
          setCode(next);
          setBanner(null);
        }}
      />
      <div className="studio-head">
        <LanguageFlag code={code} />
        <TextInput className="studio-name" value={name} readOnly={!editable} onValue={setName} testId="studio-name" />
        <code>{code}</code>
        {rtl && <span className="muted-pill studio-badge">RTL</span>}
        {builtin && (
          <span className="muted-pill studio-badge">
            {custom
              ? tr("Testreszabott felülírás", "Custom override active")
              : tr("Beépített (olvasható)", "Built-in (read-only)")}
          </span>
        )}
        {builtin && !custom && (
          <button type="button" onClick={() => void enableOverride()} data-testid="studio-override">
            {tr("Felülírási réteg", "Override layer")}
          </button>
        )}
        <button
          type="button"
          className="primary"
          disabled={!editable || busy === "save" || stats.modified === 0}
          onClick={() => void save()}
          data-testid="studio-save"
        >
          {busy === "save"
            ? tr("Mentés…", "Saving…")
            : stats.modified > 0
              ? trf("Mentés ({0})", "Save ({0})", [stats.modified])
              : tr("Mentés", "Save")}
        </button>
        <button type="button" onClick={() => setLang(code)} data-testid="studio-preview">
          {lang === code ? tr("Aktív nyelv ✓", "Active now ✓") : tr("Élő előnézet", "Live preview")}
        </button>
        {editable && (
          <button type="button" onClick={() => void remove()} data-testid="studio-delete">
            {armed ? tr("Biztos? Kattints újra", "Confirm? Click again") : tr("Törlés", "Remove")}
          </button>
        )}
      </div>
      <div className="studio-progress">
        <div className="studio-bar">
          <span style={{ width: `${Math.min(100, stats.percent)}%` }} />
        </div>
        <span data-testid="studio-stats">
          {trf("Lefordítva: {0} / {1} ({2}%)", "Translated: {0} / {1} ({2}%)", [
            stats.translated,
            stats.total,
            stats.percent,
          ])}
          {" · "}
          {trf("Hiányzó: {0}", "Missing: {0}", [stats.missing])}
          {stats.placeholderErrors > 0 && (
            <> · {trf("Helyőrző hiba: {0}", "Placeholder errors: {0}", [stats.placeholderErrors])}</>
          )}
          {stats.huLeaks > 0 && <> · {trf("Magyar szivárgás: {0}", "HU leaks: {0}", [stats.huLeaks])}</>}
        </span>
      </div>
      {banner && (
        <p className={`status-banner studio-banner ${banner.kind}`} data-testid="studio-banner">
          {typeof banner.text === "function" ? banner.text(tr, trf) : banner.text}
        </p>
      )}
      <div className="studio-tools">
        {addForm.open ? (
          <form
            className="studio-add"
            onSubmit={(e) => {
              e.preventDefault();
              void create();
            }}
          >
            <Select
              value=""
              onChange={(value) => {
                const preset = kPresets.find(([c]) => c === value);
                if (preset) setAddForm({ ...addForm, code: preset[0], name: preset[1] });
              }}
              options={[
                { value: "", label: tr("Előbeállítás…", "Preset…") },
                ...kPresets.map(([c, n]) => ({
                  value: c,
                  label: (
                    <>
                      {n} ({c})
                    </>
                  ),
                })),
              ]}
            />
            <TextInput
              value={addForm.code}
              onValue={(value) => setAddForm({ ...addForm, code: value })}
              placeholder={tr("Kód", "Code")}
              testId="studio-add-code"
            />
            <TextInput
              value={addForm.name}
              onValue={(value) => setAddForm({ ...addForm, name: value })}
              placeholder={tr("Név", "Name")}
              testId="studio-add-name"
            />
            <Select
              value={addForm.seed}
              onChange={(value) => setAddForm({ ...addForm, seed: value })}
              testId="studio-add-seed"
              aria-label={tr("Kiinduló szövegek", "Starting texts")}
              options={(["empty", "en", "hu", "de", "es", "tr", "ro", "sk", "sr"] as const).map((seed) => ({
                value: seed,
                label:
                  seed === "empty"
                    ? tr("Üres", "Empty")
                    : trf("Kiindulás: {0}", "Seeded from {0}", [
                        BUILTIN_LANGUAGES.find((language) => language.code === seed)?.name ?? seed,
                      ]),
              }))}
            />
            <button type="submit" className="primary" disabled={busy === "create"} data-testid="studio-add-create">
              {busy === "create" ? tr("Létrehozás…", "Creating…") : tr("Létrehozás", "Create")}
            </button>
          </form>
        ) : (
          <button type="button" onClick={() => setAddForm({ ...addForm, open: true })} data-testid="studio-add">
            {tr("+ Új nyelv", "+ New language")}
          </button>
        )}
        <button
          type="button"
          onClick={() =>
            downloadText(`quendrial-${code}.json`, fullLocaleJson(code, name, working), "application/json")
          }
        >
          {tr("Teljes JSON", "Full JSON")}
        </button>
        <button
          type="button"
          onClick={() => downloadText(`quendrial-${code}-missing.json`, missingJson(), "application/json")}
        >
          {tr("Hiányzók JSON", "Missing JSON")}
        </button>
        <button
          type="button"
          onClick={() => downloadText(`quendrial-${code}.csv`, localeCsv(rows, working), "text/csv;charset=utf-8")}
        >
          CSV
        </button>
        <Select
          value={importMode}
          onChange={setImportMode}
          aria-label={tr("Beolvasás módja", "Import mode")}
          options={[
            { value: "merge", label: tr("Összefésülés (csak az üreseket tölti)", "Merge (fills blanks only)") },
            { value: "overwrite", label: tr("Felülírás", "Overwrite") },
          ]}
        />
        <FileImportButton
          label={tr("Importálás", "Import")}
          accept=".json,.csv,application/json,text/csv"
          testId="studio-import"
          onFile={(file) => void importFile(file)}
        />
        <Select
          value={String(batchSize)}
          onChange={(value) => setBatchSize(Number(value))}
          options={valueOptions(["25", "50", "100"])}
        />
        <button type="button" onClick={() => void makeBatch()}>
          {tr("AI köteg", "AI batch")}
        </button>
      </div>
      {(aiBox !== "" || editable) && (
        <div className="studio-ai">
          <textarea
            value={aiBox}
            onChange={(e) => setAiBox(e.target.value)}
            placeholder='{ "key": "translation" }'
            data-testid="studio-ai-box"
          />
          <button type="button" disabled={!editable || aiBox.trim() === ""} onClick={applyAi}>
            {tr("AI JSON alkalmazása", "Apply AI JSON")}
          </button>
        </div>
      )}
      <div className="studio-filters">
        <TextInput value={search} onValue={setSearch} placeholder={tr("Keresés…", "Search…")} testId="studio-search" />
        <Select
          value={kind}
          onChange={setKind}
          aria-label={tr("Sorok fajtája", "Kind of rows")}
          options={[
            { value: "all", label: tr("Minden sor", "All rows") },
            { value: "core", label: tr("Alap UI kulcsok", "Core UI keys") },
            { value: "phrase", label: tr("Kifejezések", "Phrases") },
          ]}
        />
        <Select
          testId="studio-module"
          value={module}
          onChange={setModule}
          options={withAllOption(
            tr("Minden modul", "All modules"),
            groups.map(({ group, count }) => ({ value: group, label: `${group} (${count})` })),
          )}
        />
        <ChoiceButtons
          className="store-kind"
          chosenClass="active"
          value={status}
          onChange={setStatus}
          choices={[
            { id: "all", label: tr("Mind", "All") },
            { id: "missing", label: trf("Hiányzó: {0}", "Missing: {0}", [stats.missing]) },
            {
              id: "placeholder_error",
              label: trf("Helyőrző hiba: {0}", "Placeholder errors: {0}", [stats.placeholderErrors]),
            },
            { id: "hu_leak", label: trf("Magyar szivárgás: {0}", "HU leaks: {0}", [stats.huLeaks]) },
            { id: "modified", label: trf("Módosítva: {0}", "Modified: {0}", [stats.modified]) },
          ]}
        />
        <select value={reference} onChange={(e) => setReference(e.target.value)}>
          <option value="none">{tr("Nincs referencia", "No reference")}</option>
          {BUILTIN_LANGUAGES.filter((l) => l.code !== "hu" && l.code !== "en").map((l) => (
            <option key={l.code} value={l.code}>
              {l.name}
            </option>
          ))}
        </select>
        <span>{trf("Találatok: {0}", "Showing: {0}", [visible.length])}</span>
      </div>
      {phrasesLoading && (
        <p className="studio-loading" data-testid="studio-phrases-loading">
          {tr("Teljes alkalmazás-kifejezéskatalógus betöltése…", "Loading full application phrase catalog…")}
        </p>
      )}
      <div className="studio-list" ref={listRef}>
        {visible.length === 0 ? (
          <p>{tr("Nincs a szűrésnek megfelelő kifejezés.", "No matching entries for current filters.")}</p>
        ) : (
          <div style={{ height: virtual.getTotalSize(), position: "relative" }}>
            {virtual.getVirtualItems().map((item) => {
              const row = visible[item.index];
              const text = working[row.id] ?? "";
              const s = rowStatus(row, text, code);
              const ref = referenceText(row);
              const setText = (value: string) => setWorking((w) => ({ ...w, [row.id]: value }));
              return (
                <div
                  key={row.id}
                  ref={virtual.measureElement}
                  data-index={item.index}
                  className="studio-row"
                  data-testid="studio-row"
                  data-id={row.id}
                  style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${item.start}px)` }}
                >
                  <StudioRowFields
                    row={row}
                    text={text}
                    stored={baseline[row.id] ?? ""}
                    status={s}
                    reference={ref}
                    editable={editable}
                    rtl={rtl}
                    onText={setText}
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
