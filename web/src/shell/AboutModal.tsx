import { useRef } from "react";
import { X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { useEscape } from "./useEscape";
import { useDialogFocus } from "../components/dialog-focus";
import { LogoBadge } from "./LogoBadge";
import { APP_NAME, APP_VERSION, CLOUD_SITE_URL, IDENTITY_SERVICE_URL, SOURCE_REPOSITORY_URL } from "./build-settings";

const kMaker: Array<[string, string, string, string?]> = [
  ["Gyártó", "Manufacturer", "Vurad Kft."],
  ["Képviselő", "Representative", "Vurad Kft. ügyvezető"],
  ["Adószám", "Tax number", "—"],
  ["Cím", "Address", "Budapest, Magyarország"],
  ["Támogatás", "Support", "support@quendrial.eu", "mailto:support@quendrial.eu"],
  ["Weboldal és letöltés", "Website & download", CLOUD_SITE_URL, CLOUD_SITE_URL],
  ["Fiók és adattárolás", "Account & data storage", IDENTITY_SERVICE_URL, IDENTITY_SERVICE_URL],
  ["Forráskód", "Source code", SOURCE_REPOSITORY_URL, SOURCE_REPOSITORY_URL],
];

export default function AboutModal({ onClose }: { onClose: () => void }) {
  useEscape(onClose);
  const dialogBox = useRef<HTMLDivElement | null>(null);
  useDialogFocus(dialogBox);
  const { t, tr } = useI18n();
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className="modal about"
        ref={dialogBox}
        role="dialog"
        aria-modal="true"
        aria-label={t("about.title")}
        data-testid="about-modal"
      >
        <div className="modal-head">
          <LogoBadge size={28} />
          <h2>
            {APP_NAME} <small>v{APP_VERSION} · Early Alpha</small>
          </h2>
          <button type="button" className="icon-button" onClick={onClose} aria-label={t("about.close")}>
            <X size={16} />
          </button>
        </div>
        <p>{t("about.desc_varmello")}</p>
        <p>{t("about.desc_quendrial")}</p>
        <div className="about-grid">
          {kMaker.map(([hu, en, value, href]) => (
            <div key={en} className="about-card">
              <span className="about-label">{tr(hu, en)}</span>
              {href ? (
                <a href={href} target="_blank" rel="noopener noreferrer">
                  {value}
                </a>
              ) : (
                <span>{value}</span>
              )}
            </div>
          ))}
        </div>
        <div className="modal-foot">
          <button type="button" className="primary" onClick={onClose}>
            {t("about.close")}
          </button>
        </div>
      </div>
    </div>
  );
}
