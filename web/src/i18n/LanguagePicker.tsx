import { useEffect, useRef, useState, type ReactNode } from "react";
import { Check } from "lucide-react";
import { LanguageFlag } from "./LanguageFlag";
import { languageSubtitle, useI18n, type LanguageEntry } from "./I18nProvider";
import { useDismiss } from "../helpers/useDismiss";

export interface LanguagePickerProps {
  variant?: "popover" | "cards" | "pills";
  value?: string;
  onChange?: (code: string) => void;
  compact?: boolean;
  onManageLanguages?: () => void;
  className?: string;
}

export function LanguagePicker({
  variant = "popover",
  value,
  onChange,
  compact = false,
  onManageLanguages,
  className,
}: LanguagePickerProps) {
  const { lang, languages, setLang, t } = useI18n();
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const current = value ?? lang;
  const selected: LanguageEntry = languages.find((entry) => entry.code === current) ??
    languages[0] ?? { code: current, name: current.toUpperCase(), builtin: false };
  const choose = (code: string) => {
    if (onChange) onChange(code);
    else setLang(code);
    setOpen(false);
  };

  useDismiss(open, root, () => setOpen(false));
  // The list takes the focus in its search field; closed with the focus inside it (Escape, a
  // language chosen), it gives the focus back to the picker's button instead of the page.
  const button = useRef<HTMLButtonElement>(null);
  const wasOpen = useRef(false);
  useEffect(() => {
    const closed = wasOpen.current && !open;
    wasOpen.current = open;
    const focused = document.activeElement;
    if (closed && (focused === null || focused === document.body)) button.current?.focus();
  }, [open]);

  /** The languages as a radio group (the pills or the cards): a button a language, "active"
   *  while it is the chosen one. */
  const radios = (buttonClass: string, content: (entry: LanguageEntry) => ReactNode) =>
    languages.map((entry) => {
      const chosen = entry.code === selected.code;
      return (
        <button
          key={entry.code}
          type="button"
          role="radio"
          aria-checked={chosen}
          className={`${buttonClass} ${chosen ? "active" : ""}`}
          onClick={() => choose(entry.code)}
        >
          {content(entry)}
        </button>
      );
    });

  if (variant === "pills") {
    return (
      <div className={`lang-pills ${className ?? ""}`} role="radiogroup" aria-label={t("settings.lang_label")}>
        {radios("lang-pill", (entry) => (
          <>
            <LanguageFlag code={entry.code} size="sm" />
            {compact ? entry.code.toUpperCase() : `${entry.name} ${entry.code.toUpperCase()}`}
          </>
        ))}
      </div>
    );
  }

  if (variant === "cards") {
    return (
      <div className={`lang-cards ${className ?? ""}`}>
        <div className="lang-cards-head">
          <h4>{t("settings.lang_label")}</h4>
          <span className="badge">
            <LanguageFlag code={selected.code} size="sm" /> {selected.name}
          </span>
          {onManageLanguages && (
            <button type="button" onClick={onManageLanguages}>
              {t("settings.tab.i18n")}
            </button>
          )}
        </div>
        <div role="radiogroup" className="lang-card-grid">
          {radios("lang-card", (entry) => (
            <>
              <LanguageFlag code={entry.code} size="lg" />
              <span className="lang-name">{entry.name}</span>
              <span className="lang-sub">{languageSubtitle(entry)}</span>
              {entry.code === selected.code && <Check size={14} />}
            </>
          ))}
        </div>
      </div>
    );
  }

  const needle = search.trim().toLowerCase();
  const shown = languages.filter(
    (entry) =>
      !needle ||
      entry.name.toLowerCase().includes(needle) ||
      entry.code.toLowerCase().includes(needle) ||
      (entry.englishName ?? "").toLowerCase().includes(needle),
  );
  return (
    <div ref={root} className={`lang-picker ${className ?? ""}`}>
      <button
        ref={button}
        type="button"
        className="lang-picker-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        data-testid="language-picker"
        title={t("settings.lang_label")}
        onClick={() => {
          setOpen(!open);
          setSearch("");
        }}
      >
        <LanguageFlag code={selected.code} size="sm" />
        {!compact && <span>{selected.code.toUpperCase()}</span>}
      </button>
      {open && (
        <div className="lang-panel" role="listbox">
          <div className="lang-panel-head">
            {t("settings.lang_label")} · {languages.length}
          </div>
          <input
            autoFocus
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder="…"
            aria-label={t("shell.search")}
          />
          {shown.length === 0 && <div className="lang-empty">{search}</div>}
          {shown.map((entry) => (
            <button
              key={entry.code}
              type="button"
              role="option"
              aria-selected={entry.code === selected.code}
              className="lang-option"
              data-code={entry.code}
              onClick={() => choose(entry.code)}
            >
              <LanguageFlag code={entry.code} size="md" />
              <span className="lang-name">{entry.name}</span>
              <span className="lang-sub">{languageSubtitle(entry)}</span>
              {entry.code === selected.code && <Check size={14} />}
            </button>
          ))}
          {onManageLanguages && (
            <button
              type="button"
              className="lang-option lang-manage"
              onClick={() => {
                setOpen(false);
                onManageLanguages();
              }}
            >
              {t("settings.tab.i18n")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
