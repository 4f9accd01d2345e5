// The settings: one tab per area in a side navigation, each with its title and a subtitle. The
// profile tab's subtitle carries whether the profile syncs with the cloud, the updates tab's the
// new version when one is offered (else the installed one). Areas whose service is not built yet
// say so.
import { useKeptTabs } from "../../components/useKeptTabs";
import { confirmDropChanges } from "../../components/unsaved-close";
import { lazy, Suspense, useCallback, useEffect, useState, type ReactNode } from "react";
import { api } from "../../shell/api";
import { keptSlot } from "../../helpers/kept-state";
import { useI18n } from "../../i18n/I18nProvider";
import { TabStrip } from "../../components/TabStrip";
import { Modal } from "../../components/Modal";
import { AppsTab } from "./AppsTab";
import { GeneralTab } from "./GeneralTab";
import { ProfileTab } from "./ProfileTab";
import { SupportTab, type TicketDraft } from "./SupportTab";
import { UpdatesTab } from "./UpdatesTab";
import { WorkspacesTab, type WorkspacesTabProps } from "./WorkspacesTab";
import { workspaceAppDefaults } from "./app-settings";
import { unsavedProfileForms } from "./working-profile";
import type { Workspace } from "../../shell/workspaces";
import "./settings.css";

const LanguageStudio = lazy(() => import("./LanguageStudio"));

/** The tabs in their order: id, the keyed title and the keyed subtitle (the profile and updates
 *  tabs make theirs from what the service answered). */
const kTabs: Array<[string, string, string | null]> = [
  ["general", "settings.nav.general", "settings.nav.general_sub"],
  ["profile", "settings.nav.sync", "settings.nav.sync_sub"],
  ["apps", "settings.nav.apps", "settings.nav.apps_sub"],
  ["workspaces", "settings.tab.workspaces", "settings.nav.workspaces_sub"],
  ["i18n", "settings.tab.i18n", "settings.nav.i18n_sub"],
  ["updates", "settings.tab.updates", null],
  ["support", "settings.tab.support", "settings.nav.support_sub"],
];

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** The updates tab's subtitle: the offered version when an update is available, else the
 *  installed one ("" before the service answered). */
export function updatesSubtitle(status: Doc | null, trf: (hu: string, en: string, args: unknown[]) => string): string {
  if (!status) return "";
  if (status.update_available === true) return trf("Új: {0}", "New: {0}", [status.latest_version ?? ""]);
  return status.current_version ? `v${status.current_version}` : "";
}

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

/** The support ticket being written when the settings last closed. */
const keptTicket = keptSlot<TicketDraft>("settings-ticket", () => ({ title: "", body: "" }));

/** The tabs kept mounted once opened (they load nothing when entered again). */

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
  const { t, tr, trf } = useI18n();
  const [active, setActive] = useState(known(tab));
  // A new tab asked for by the frame is shown; the one the dialog opened with is not asked for
  // again after the first paint, which would undo a tab the user chose in the meantime.
  const [askedTab, setAskedTab] = useState(tab);
  if (tab !== askedTab) {
    setAskedTab(tab);
    setActive(known(tab));
  }
  // The tabs that load nothing on entering stay mounted, hidden, once opened: a network mode
  // chosen and addresses typed but not saved, a workspace being edited, texts edited in the
  // language studio are still there after a visit to another tab.
  const keptTabs = useKeptTabs(active);
  // The support ticket being written, kept across tab visits as the other tabs' forms are, and
  // across a close of the settings for the window's life: the support tab's FAQ button closes
  // them for the help, whose "need more" button opens the support tab again.
  const [ticketDraft, setTicketDraftShown] = useState<TicketDraft>(keptTicket.read);
  const setTicketDraft = (draft: TicketDraft) => {
    keptTicket.write(draft);
    setTicketDraftShown(draft);
  };
  // The language whose texts the studio holds changed and not saved: closing the dialog would
  // drop them, so it asks first.
  const [studioUnsaved, setStudioUnsaved] = useState<string | null>(null);
  // The profile's cloud sync switch as last loaded or changed in the profile tab, and the update
  // state: both only for the navigation's subtitles, so a failed read shows none.
  const [cloudSync, setCloudSync] = useState<boolean | null>(null);
  const [updateStatus, setUpdateStatus] = useState<Doc | null>(null);
  const followProfile = useCallback((doc: Doc) => setCloudSync(doc?.sync_mask?.cloud_sync_enabled === true), []);
  // The working profile the profile and apps tabs edit before saving: it outlives a visit to another tab,
  // and the document the tab loads on opening again replaces it only when it is a newer one.
  // Edits and the answers of saves both come through the tabs' `onWorkingChange`; the document
  // the service last answered (read or saved) is kept apart, so that what the working profile
  // holds beyond it is the user's unsaved edit.
  const [working, setWorking] = useState<Doc | null>(null);
  const [storedProfile, setStoredProfile] = useState<Doc | null>(null);
  const takeLoaded = useCallback((loaded: Doc) => {
    setStoredProfile(loaded);
    setWorking((current) => (current && loaded?.updated_at_ms === current.updated_at_ms ? current : loaded));
  }, []);
  useEffect(() => {
    void api.profileGet().then(followProfile, () => undefined);
    void api.updatesStatus().then(setUpdateStatus, () => undefined);
  }, [followProfile]);
  // The file manager's defaults belong to the active workspace: the frame saves a change of it.
  const activeWorkspace = workspaces?.workspaces.find((w) => w.id === workspaces.activeWorkspaceId);
  const appDefaults = workspaceAppDefaults(
    activeWorkspace?.show_hidden,
    activeWorkspace?.verify_after_copy,
    activeWorkspace?.conflict_policy,
  );
  const toWorkspace = (change: Partial<Workspace>) => {
    if (activeWorkspace && workspaces?.onUpdateWorkspace) void workspaces.onUpdateWorkspace(activeWorkspace, change);
  };
  // The tabs whose unsaved edits a close would drop, named as the navigation names them: the
  // language studio's and those the working profile holds.
  const unsavedNames = () => {
    const names = unsavedProfileForms(working, storedProfile, appDefaults).map((form) =>
      t(form === "apps" ? "settings.nav.apps" : "settings.nav.sync"),
    );
    if (studioUnsaved !== null) names.unshift(studioUnsaved);
    return names.length ? names.join(", ") : null;
  };
  const close = () => {
    if (confirmDropChanges(trf, unsavedNames())) onClose();
  };
  // Signing in closes the settings for the sign-in page: the unsaved edits are asked about first,
  // as on any other close.
  const signIn = () => {
    if (!confirmDropChanges(trf, unsavedNames())) return;
    onClose();
    onOpenQuendrialAuth?.();
  };
  const subtitle = (id: string, key: string | null): ReactNode => {
    if (id === "profile" && cloudSync !== null)
      return (
        <>
          {t(key ?? "")}{" "}
          <span className={`settings-badge${cloudSync ? " ok" : ""}`} data-testid="settings-sync-badge">
            {cloudSync ? "ON" : "OFF"}
          </span>
        </>
      );
    if (id === "updates") return updatesSubtitle(updateStatus, trf);
    return key ? t(key) : "";
  };
  const panel = () => {
    switch (active) {
      case "apps":
        return (
          <AppsTab
            showHidden={activeWorkspace?.show_hidden}
            defaultVerify={activeWorkspace?.verify_after_copy}
            defaultConflict={activeWorkspace?.conflict_policy}
            onChangeShowHidden={(on) => toWorkspace({ show_hidden: on })}
            onChangeDefaultVerify={(on) => toWorkspace({ verify_after_copy: on })}
            workingProfile={working}
            onWorkingChange={setWorking}
            onProfileLoaded={takeLoaded}
          />
        );
      case "profile":
        return (
          <ProfileTab
            authenticated={authAuthenticated}
            authUserLabel={authUserLabel}
            onOpenQuendrialAuth={signIn}
            onApplyProfile={onApplyProfile}
            onWorkingProfile={followProfile}
            workingProfile={working}
            onWorkingChange={setWorking}
            onProfileLoaded={takeLoaded}
          />
        );
      case "updates":
        return <UpdatesTab onStatus={setUpdateStatus} />;
      case "support":
        return (
          <SupportTab
            authenticated={authAuthenticated}
            currentVersion={currentVersion}
            onOpenHelpFaq={onOpenHelpFaq}
            onOpenQuendrialAuth={signIn}
            ticketDraft={ticketDraft}
            onTicketDraft={setTicketDraft}
          />
        );
      case "general":
      case "i18n":
        return null;
    }
    if (active === "workspaces" && workspaces) return null;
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
      title={t("settings.title")}
      closeLabel={tr("Bezárás", "Close")}
      onClose={close}
    >
      <p className="settings-subtitle">{t("settings.subtitle")}</p>
      <div className="settings-body">
        <TabStrip
          as="nav"
          className="settings-tabs"
          tabs={kTabs.map(([id, title, sub]) => ({
            id,
            label: (
              <>
                <span className="settings-tab-title">{t(title)}</span>
                <small className="settings-tab-sub" data-testid={`settings-tab-sub-${id}`}>
                  {subtitle(id, sub)}
                </small>
              </>
            ),
            testId: `settings-tab-${id}`,
          }))}
          value={active}
          onChange={setActive}
        />
        <div className="settings-panel">
          {panel()}
          {keptTabs("general", () => (
            <GeneralTab
              theme={theme}
              onChangeTheme={(next) => onChangeTheme?.(next)}
              onManageLanguages={() => setActive("i18n")}
              showHidden={activeWorkspace?.show_hidden}
              defaultVerify={activeWorkspace?.verify_after_copy}
              defaultConflict={activeWorkspace?.conflict_policy}
              onChangeShowHidden={(on) => toWorkspace({ show_hidden: on })}
              onChangeDefaultVerify={(on) => toWorkspace({ verify_after_copy: on })}
              onChangeDefaultConflict={(policy) => toWorkspace({ conflict_policy: policy })}
            />
          ))}
          {workspaces && keptTabs("workspaces", () => <WorkspacesTab {...workspaces} />)}
          {keptTabs("i18n", () => (
            <Suspense
              fallback={<p className="settings-note">{tr("Nyelvi Stúdió betöltése…", "Loading Language Studio…")}</p>}
            >
              <LanguageStudio shown={active === "i18n"} onUnsaved={setStudioUnsaved} />
            </Suspense>
          ))}
        </div>
      </div>
    </Modal>
  );
}
