import { useState } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { filterQuestions, filterShortcuts } from "./help-content";
import { keyLabel } from "../helpers/keyboard";
import { openExternal } from "./bridge/commands";
import { IDENTITY_SERVICE_URL, ISSUE_TRACKER_URL } from "./build-settings";
import { Modal } from "../components/Modal";
import { TabStrip } from "../components/TabStrip";

export interface HelpFaqProps {
  authAuthenticated?: boolean;
  onOpenSupport: () => void;
  onClose: () => void;
}

export default function HelpFaqModal({ authAuthenticated = false, onOpenSupport, onClose }: HelpFaqProps) {
  const { t, tr, trf, lang } = useI18n();
  const [tab, setTab] = useState<"faq" | "shortcuts">("faq");
  const [query, setQuery] = useState("");
  const questions = filterQuestions(query, tr);
  const shortcuts = filterShortcuts(query, tr);
  return (
    <Modal
      look="page"
      className="help"
      testId="help-modal"
      label={t("help.title")}
      title={t("help.title")}
      closeLabel={t("about.close")}
      onClose={onClose}
    >
      <input
        className="help-search"
        placeholder={t("help.search_ph")}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <TabStrip
        className="tabs"
        activeClassName=""
        value={tab}
        onChange={setTab}
        tabs={[
          { id: "faq", label: trf("Gyakori kérdések ({0})", "FAQ ({0})", [questions.length]) },
          {
            id: "shortcuts",
            label: trf("Gyorsbillentyűk ({0})", "Keyboard Shortcuts ({0})", [shortcuts.length]),
          },
        ]}
      />
      {tab === "faq" ? (
        questions.length === 0 ? (
          <div className="help-empty">
            <strong>{tr("Nincs találat a keresésre", "No matching FAQ entries")}</strong>
            <p>
              {tr(
                "Próbálj más kulcsszót, vagy válts a Gyorsbillentyűk fülre.",
                "Try another keyword or switch to the Keyboard Shortcuts tab.",
              )}
            </p>
          </div>
        ) : (
          questions.map((item) => (
            <details key={item.q[1]} className="help-faq">
              <summary>{tr(...item.q)}</summary>
              <p>{tr(...item.a)}</p>
            </details>
          ))
        )
      ) : (
        <table className="help-keys">
          <tbody>
            {shortcuts.map((item) => (
              <tr key={item.key}>
                <td>
                  <kbd>{keyLabel(item.key)}</kbd>
                </td>
                <td>{tr(item.hu, item.en)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="modal-foot">
        <button type="button" onClick={onOpenSupport}>
          {t("help.need_more")}
        </button>
        <button
          type="button"
          onClick={() =>
            openExternal(
              authAuthenticated
                ? `${IDENTITY_SERVICE_URL}/${lang === "hu" ? "hu" : "en"}/account/tickets/add`
                : ISSUE_TRACKER_URL,
            )
          }
        >
          {authAuthenticated
            ? tr("Hibajegy (Quendrial ID)", "Open Ticket (Quendrial ID)")
            : tr("Visszajelzés (GitHub)", "Feedback (GitHub)")}
        </button>
        <button type="button" className="primary" onClick={onClose}>
          {t("about.close")}
        </button>
      </div>
    </Modal>
  );
}
