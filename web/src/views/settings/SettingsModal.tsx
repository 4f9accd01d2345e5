// The settings: one tab per area in a side navigation. Areas whose service is not built yet say
// so.
import { lazy, Suspense, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { Modal } from "../../components/Modal";
import { AppsTab } from "./AppsTab";
import { GeneralTab } from "./GeneralTab";
import { ProfileTab } from "./ProfileTab";
import { SupportTab } from "./SupportTab";
import { UpdatesTab } from "./UpdatesTab";
import { WorkspacesTab, type WorkspacesTabProps } from "./WorkspacesTab";
import "./settings.css";

const LanguageStudio = lazy(() => import("./LanguageStudio"));

const kTabs: Array<[string, string, string]> = [
  ["general", "Általános", "General"],
  ["profile", "Profil szinkron", "Profile sync"],
  ["apps", "Modulok", "Modules"],
  ["workspaces", "Munkaterek", "Workspaces"],
  ["i18n", "Nyelvek", "Languages"],
  ["updates", "Frissítések", "Updates"],
  ["support", "Támogatás", "Support"],
];

export interface SettingsModalProps {
  tab: string;
  theme?: string;
  onChangeTheme?: (theme: "light" | "dark") => void;
  onClose: () => void;
  /** The frame's workspaces and what the workspaces tab does with them. */
  workspaces?: WorkspacesTabProps;
  /** The frame's sign-in state and version. */
  authAuthenticated?: boolean;
  authUserLabel?: string | null;
  currentVersion?: string | null;
  onOpenHelpFaq?: () => void;
  onOpenQuendrialAuth?: () => void;
  /** Applies a profile document a restore, import or pull answered with. */
  onApplyProfile?: (profile: Record<string, unknown>) => void;
}

const known = (tab: string) => (kTabs.some(([id]) => id === tab) ? tab : "general");

export default function SettingsModal({
  tab,
  theme = "light",
  onChangeTheme,
  onClose,
  workspaces,
  authAuthenticated = false,
  authUserLabel = null,
  currentVersion = null,
  onOpenHelpFaq,
  onOpenQuendrialAuth,
  onApplyProfile,
}: SettingsModalProps) {
  const { tr } = useI18n();
  const [active, setActive] = useState(known(tab));
  useEffect(() => setActive(known(tab)), [tab]);
  return (
    <Modal
      look="page"
      className="settings-modal"
      testId="settings-modal"
      title={tr("Beállítások", "Settings")}
      closeLabel={tr("Bezárás", "Close")}
      onClose={onClose}
    >
      <div className="settings-body">
        <nav className="settings-tabs" role="tablist">
          {kTabs.map(([id, hu, en]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={active === id}
              className={active === id ? "active" : ""}
              data-testid={`settings-tab-${id}`}
              onClick={() => setActive(id)}
            >
              {tr(hu, en)}
            </button>
          ))}
        </nav>
        <div className="settings-panel">
          {active === "general" ? (
            <GeneralTab
              theme={theme}
              onChangeTheme={(next) => onChangeTheme?.(next)}
              onManageLanguages={() => setActive("i18n")}
            />
          ) : active === "apps" ? (
            <AppsTab />
          ) : active === "profile" ? (
            <ProfileTab
              authenticated={authAuthenticated}
              authUserLabel={authUserLabel}
              onOpenQuendrialAuth={() => {
                onClose();
                onOpenQuendrialAuth?.();
              }}
              onApplyProfile={onApplyProfile}
            />
          ) : active === "updates" ? (
            <UpdatesTab />
          ) : active === "workspaces" && workspaces ? (
            <WorkspacesTab {...workspaces} />
          ) : active === "support" ? (
            <SupportTab
              authenticated={authAuthenticated}
              currentVersion={currentVersion}
              onOpenHelpFaq={onOpenHelpFaq}
              onOpenQuendrialAuth={onOpenQuendrialAuth}
              onClose={onClose}
            />
          ) : active === "i18n" ? (
            <Suspense
              fallback={<p className="settings-note">{tr("Nyelvi Stúdió betöltése…", "Loading Language Studio…")}</p>}
            >
              <LanguageStudio />
            </Suspense>
          ) : (
            <p className="settings-note" data-testid="settings-not-built">
              {tr(
                "Ennek a résznek a szolgáltatása még nem készült el ebben a kiadásban.",
                "The service behind this section is not built in this release yet.",
              )}
            </p>
          )}
        </div>
      </div>
    </Modal>
  );
}
