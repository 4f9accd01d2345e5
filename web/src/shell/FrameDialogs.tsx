// The frame's dialogs: the command palette (with the frame, so that it takes the keys typed right
// after the shortcut that opens it), and, each loaded the first time it opens, the tour, the about
// box, the marketplace, the settings and the help.
import { Suspense, type ComponentProps } from "react";
import { lazyPart } from "./lazy-part";
import { CommandPalette } from "./CommandPalette";
import type { AuthStatus } from "./account";
import type { PaletteCommand } from "./palette";
import type { Theme } from "./theme";
import type { ModuleHandOver } from "./views";
import type { MarketActions } from "../views/store/market-actions";

// Fetched when first opened; a script that cannot be fetched leaves the dialog out, not the frame.
const OnboardingWizardModal = lazyPart(() => import("./OnboardingWizardModal").then((module) => module.default));
const AboutModal = lazyPart(() => import("./AboutModal").then((module) => module.default));
const SettingsModal = lazyPart(() => import("../views/settings/SettingsModal").then((module) => module.default));
const StoreModal = lazyPart(() => import("../views/store/StoreModal").then((module) => module.default));
const HelpFaqModal = lazyPart(() => import("./HelpFaqModal").then((module) => module.default));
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
