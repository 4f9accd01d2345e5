// The frame's dialogs: the command palette, and, each loaded the first time it opens, the tour,
// the about box, the marketplace, the settings and the help; and the quick clipboard over any module.
import { Suspense, useRef, type ComponentProps } from "react";
import { lazyPart } from "./lazy-part";
import { useModalDialog } from "../components/dialog-focus";
import { CommandPalette } from "./CommandPalette";
import { LoadingPlaceholder } from "./LoadingPlaceholder";
import type { AuthStatus } from "./account";
import type { PaletteCommand } from "./palette";
import type { Theme } from "./theme";
import type { ModuleHandOver } from "./views";
import type { Workspace } from "./workspaces";
import type { MarketActions } from "../views/store/market-actions";

// Fetched when first opened; a script that cannot be fetched leaves the dialog out, not the frame.
const OnboardingWizardModal = lazyPart(() => import("./OnboardingWizardModal").then((module) => module.default));
const AboutModal = lazyPart(() => import("./AboutModal").then((module) => module.default));
const SettingsModal = lazyPart(() => import("../views/settings/SettingsModal").then((module) => module.default));
const StoreModal = lazyPart(() => import("../views/store/StoreModal").then((module) => module.default));
const HelpFaqModal = lazyPart(() => import("./HelpFaqModal").then((module) => module.default));
const PellinorView = lazyPart(
  () => import("../views/clipboard/PellinorView").then((module) => module.default),
  () => <LoadingPlaceholder moduleId="pellinor" />,
);

export type Dialog = "palette" | "wizard" | "help" | "about" | "settings" | "store" | null;

export interface FrameDialogsProps {
  dialog: Dialog;
  setDialog: (dialog: Dialog) => void;
  commands: PaletteCommand[];
  open: (id: string) => void;
  openModule: (id: string, handOver?: ModuleHandOver) => void;
  market: MarketActions;
  storeEdition: boolean;
  settingsTab: string;
  setSettingsTab: (tab: string) => void;
  theme: Theme;
  chooseTheme: (theme: Theme) => void;
  authStatus: AuthStatus | null;
  serviceVersion: string | null;
  applyProfile: (profile: Record<string, unknown>) => void;
  workspaces: ComponentProps<typeof SettingsModal>["workspaces"];
}

export function FrameDialogs(props: FrameDialogsProps) {
  const { dialog, setDialog, commands, open, openModule, market, storeEdition, settingsTab, setSettingsTab } = props;
  const { theme, chooseTheme, authStatus, serviceVersion, applyProfile, workspaces } = props;
  return (
    <Suspense fallback={null}>
      {dialog === "palette" && <CommandPalette commands={commands} onClose={() => setDialog(null)} />}
      {dialog === "wizard" && (
        <OnboardingWizardModal
          isAuthenticated={authStatus?.authenticated === true}
          onClose={() => setDialog(null)}
          onStartLogin={() => openModule("vault", { tab: "quendrial" })}
          onNavigateApp={open}
        />
      )}
      {dialog === "about" && <AboutModal onClose={() => setDialog(null)} />}
      {dialog === "store" && <StoreModal {...market} storeEdition={storeEdition} onClose={() => setDialog(null)} />}
      {dialog === "settings" && (
        <SettingsModal
          tab={settingsTab}
          theme={theme}
          onChangeTheme={chooseTheme}
          onClose={() => setDialog(null)}
          authAuthenticated={authStatus?.authenticated === true}
          authUserLabel={authStatus?.user?.email || authStatus?.user?.name || null}
          currentVersion={serviceVersion}
          onOpenHelpFaq={() => setDialog("help")}
          onOpenQuendrialAuth={() => {
            setDialog(null);
            openModule("vault", { tab: "quendrial" });
          }}
          onApplyProfile={applyProfile}
          workspaces={workspaces}
        />
      )}
      {dialog === "help" && (
        <HelpFaqModal
          authAuthenticated={authStatus?.authenticated === true}
          onClose={() => setDialog(null)}
          onOpenSupport={() => {
            setSettingsTab("support");
            setDialog("settings");
          }}
        />
      )}
    </Suspense>
  );
}

/**
 * The clipboard view in compact form over any module, as a modal dialog: it takes the focus and
 * keeps Tab inside, Escape (when no dialog of its own is over it) or a press beside it closes it,
 * and the focus goes back to where it was.
 */
export function QuickClipboard(props: {
  main: boolean;
  showToast: (text: string) => void;
  workspace: Workspace | null;
  onClose: () => void;
  onOpenModule: (id: string) => void;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, props.onClose);
  return (
    <div
      className="quick-clipboard-backdrop"
      data-testid="quick-clipboard"
      onPointerDown={(event) => event.target === event.currentTarget && props.onClose()}
    >
      <div ref={box} className="quick-clipboard" role="dialog" aria-modal="true" aria-label="Pellinor">
        <Suspense fallback={<LoadingPlaceholder moduleId="pellinor" />}>
          <PellinorView
            moduleId="pellinor"
            phone
            popout={!props.main}
            showToast={props.showToast}
            onHome={props.onClose}
            workspace={props.workspace}
            onOpenModule={(id) => {
              props.onClose();
              props.onOpenModule(id);
            }}
          />
        </Suspense>
      </div>
    </div>
  );
}
