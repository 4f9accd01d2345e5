import { useI18n } from "../i18n/I18nProvider";
import { LogoBadge } from "./LogoBadge";
import { APP_NAME, APP_VERSION, CLOUD_SITE_URL, IDENTITY_SERVICE_URL, SOURCE_REPOSITORY_URL } from "./build-settings";
import { Modal } from "../components/Modal";

// Label (Hungarian, English), value (the same in every language, or a Hungarian and an English
// text) and, for links, the address.
const kMaker: Array<[string, string, string | [string, string], string?]> = [
  ["Gyártó", "Manufacturer", "Vurad Kft."],
  ["Képviselő", "Representative", ["Vurad Kft. ügyvezető", "Vurad Kft., managing director"]],
  ["Adószám", "Tax number", "—"],
  ["Cím", "Address", ["Budapest, Magyarország", "Budapest, Hungary"]],
  ["Támogatás", "Support", "support@quendrial.eu", "mailto:support@quendrial.eu"],
  ["Weboldal és letöltés", "Website & download", CLOUD_SITE_URL, CLOUD_SITE_URL],
  ["Fiók és adattárolás", "Account & data storage", IDENTITY_SERVICE_URL, IDENTITY_SERVICE_URL],
  ["Forráskód", "Source code", SOURCE_REPOSITORY_URL, SOURCE_REPOSITORY_URL],
];

export default function AboutModal({ onClose }: { onClose: () => void }) {
  const { t, tr } = useI18n();
  return (
    <Modal
      look="page"
      className="about"
      testId="about-modal"
      label={t("about.title")}
      before={<LogoBadge size={28} />}
      title={
        <>
          {APP_NAME} <small>v{APP_VERSION} · Early Alpha</small>
        </>
      }
      closeLabel={t("about.close")}
      onClose={onClose}
    >
      <p>{t("about.desc_varmello")}</p>
      <p>{t("about.desc_quendrial")}</p>
      <div className="about-grid">
        {kMaker.map(([hu, en, value, href]) => (
          <div key={en} className="about-card">
            <span className="about-label">{tr(hu, en)}</span>
            {href ? (
              <a href={href} target="_blank" rel="noopener noreferrer">
                {typeof value === "string" ? value : tr(value[0], value[1])}
              </a>
            ) : (
              <span>{typeof value === "string" ? value : tr(value[0], value[1])}</span>
            )}
          </div>
        ))}
      </div>
      <div className="modal-foot">
        <button type="button" className="primary" onClick={onClose}>
          {t("about.close")}
        </button>
      </div>
    </Modal>
  );
}
