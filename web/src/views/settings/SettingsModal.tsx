// The settings: one tab per area in a side navigation. Areas whose service is not built yet say
// so.
import { lazy, Suspense, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { TabStrip } from "../../components/TabStrip";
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
  const panel = () => {
    switch (active) {
      case "general":
        return (
          <GeneralTab
            theme={theme}
            onChangeTheme={(next) => onChangeTheme?.(next)}
            onManageLanguages={() => setActive("i18n")}
          />
        );
      case "apps":
        return <AppsTab />;
      case "profile":
        return (
          <ProfileTab
            authenticated={authAuthenticated}
            authUserLabel={authUserLabel}
            onOpenQuendrialAuth={() => {
              onClose();
              onOpenQuendrialAuth?.();
            }}
            onApplyProfile={onApplyProfile}
          />
        );
      case "updates":
        return <UpdatesTab />;
      case "support":
        return (
          <SupportTab
            authenticated={authAuthenticated}
            currentVersion={currentVersion}
            onOpenHelpFaq={onOpenHelpFaq}
            onOpenQuendrialAuth={onOpenQuendrialAuth}
            onClose={onClose}
          />
        );
      case "i18n":
        return (
          <Suspense
            fallback={<p className="settings-note">{tr("Nyelvi Stúdió betöltése…", "Loading Language Studio…")}</p>}
          >
            <LanguageStudio />
          </Suspense>
        );
    }
    if (active === "workspaces" && workspaces) return <WorkspacesTab {...workspaces} />;
    return (
      <p className="settings-note" data-testid="settings-not-built">
        {tr(
          "Ennek a résznek a szolgáltatása még nem készült el ebben a kiadásban.",
          "The service behind this section is not built in this release yet.",
        )}
      </p>
    );
  };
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
        <TabStrip
          as="nav"
          className="settings-tabs"
          tabs={kTabs.map(([id, hu, en]) => ({ id, label: tr(hu, en), testId: `settings-tab-${id}` }))}
          value={active}
          onChange={setActive}
        />
        <div className="settings-panel">{panel()}</div>
      </div>
    </Modal>
  );
}
