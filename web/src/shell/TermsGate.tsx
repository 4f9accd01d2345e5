import { useRef, useState } from "react";
import { Printer } from "lucide-react";
import { LogoBadge } from "./LogoBadge";
import { LanguagePicker } from "../i18n/LanguagePicker";
import { useI18n } from "../i18n/I18nProvider";
import { useDialogFocus } from "../components/dialog-focus";
import { Checkbox } from "../components/Checkbox";
import { ChoiceButtons } from "../components/ChoiceButtons";
import { TERMS_VERSION } from "./terms";
import { TERMS_PAGE_URL } from "./build-settings";
import { openExternal } from "./bridge/commands";

export function TermsGate({
  onAccept,
  onQuit,
}: {
  onAccept: (startOffline: boolean) => Promise<void>;
  /** Quits the program; a host without one (the frame) shows no quit button. */
  onQuit?: () => void;
}) {
  const { tr, trf, setLang, lang } = useI18n();
  const dialogBox = useRef<HTMLDivElement | null>(null);
  useDialogFocus(dialogBox);
  const [offline, setOffline] = useState(false);
  const [consent, setConsent] = useState(false);
  const [saving, setSaving] = useState(false);
  const accept = async () => {
    setSaving(true);
    try {
      await onAccept(offline);
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="modal-backdrop terms-backdrop">
      <div
        className="modal terms-gate"
        ref={dialogBox}
        role="dialog"
        aria-modal="true"
        aria-labelledby="terms-title"
        data-testid="terms-gate"
      >
        <div className="terms-head">
          <LogoBadge size={28} />
          <h2 id="terms-title">{tr("Early Alpha Általános Szerződési Feltételek", "Early Alpha Terms of Service")}</h2>
        </div>
        <div className="terms-langs">
          <ChoiceButtons
            choices={[
              { id: "hu", label: "Magyar" },
              { id: "en", label: "English" },
            ]}
            value={lang}
            onChange={setLang}
            chosenClass="active"
          />
          <LanguagePicker compact />
          <button type="button" onClick={() => window.print()} title={tr("Nyomtatás", "Print")}>
            <Printer size={14} /> {tr("Nyomtatás", "Print")}
          </button>
        </div>
        <p className="terms-body">
          {tr(
            "A Quendrial Zozuz korai alfa változat. Az adataid a saját gépeden maradnak; a helyi szolgáltatás csak a 127.0.0.1 címen érhető el. Készíts biztonsági mentést, mielőtt fontos fájlokon dolgozol.",
            "Quendrial Zozuz is an early alpha release. Your data stays on your own machine; the local service listens on 127.0.0.1 only. Back up your files before working on anything important.",
          )}
        </p>
        <button type="button" className="link-button" onClick={() => openExternal(TERMS_PAGE_URL)}>
          {tr("A teljes feltételek megnyitása", "Open the full terms")}
        </button>
        <Checkbox
          className="check"
          checked={offline}
          onChange={setOffline}
          testId="terms-offline"
          label={tr("Indítás offline (csak helyi hálózati mód)", "Start offline (local-only network mode)")}
        />
        <Checkbox
          className="check"
          checked={consent}
          onChange={setConsent}
          testId="terms-consent"
          label={trf(
            "Elolvastam és elfogadom az Early Alpha feltételeit ({0} verzió).",
            "I have read and accept the Early Alpha Terms (version {0}).",
            [TERMS_VERSION],
          )}
        />
        <button
          type="button"
          className="primary"
          disabled={!consent || saving}
          onClick={accept}
          data-testid="terms-accept"
        >
          {saving ? tr("Mentés…", "Saving…") : tr("Elfogadás és indítás", "Accept and start")}
        </button>
        {onQuit && (
          <button type="button" onClick={onQuit} data-testid="terms-quit">
            {tr("Kilépés", "Quit")}
          </button>
        )}
      </div>
    </div>
  );
}
