// The lazily loaded view of each module. A module whose view is not built yet loads the
// "not built yet" panel; each later view replaces its line here.
import type { AuthStatus } from "./account";
import { createElement, lazy, useEffect, useState, type ComponentType } from "react";
import { LoadingPlaceholder } from "./LoadingPlaceholder";
import { REGISTRY } from "./registry";
import type { TransferJob } from "../views/commander/transfer-rules";
import type { VolumeInfo } from "../views/commander/pane-rules";
import type { Workspace } from "./workspaces";

export interface ModuleViewProps {
  moduleId: string;
  onHome: () => void;
  showToast: (text: string) => void;
  phone: boolean;
  popout: boolean;
  /** The volumes the frame polls and the transfer jobs it follows on "/ws". */
  volumes?: readonly VolumeInfo[];
  transfers?: readonly TransferJob[];
  setTransfers?: (change: (jobs: TransferJob[]) => TransferJob[]) => void;
  /** Why the frame's last read of the transfer jobs failed, in the failure's own text; null or
   *  absent when it worked. `onReloadTransfers` reads them again. */
  transfersFailure?: string | null;
  onReloadTransfers?: () => void;
  /** The active workspace record: the commander's start folders and copy defaults. */
  workspace?: Workspace | null;
  /** Opens smart copy on a tab with a destination (the transfer strip's queue and history buttons). */
  onOpenSmartCopy?: (handOver: SmartCopyHandOver) => void;
  /** Saves a change of the active workspace (kept in the frame's list and sent to the service). */
  onSaveWorkspace?: (change: Partial<Workspace>) => void;
  /** Creates and activates a workspace named after a role, with its modules and widgets. */
  onCreateRoleWorkspace?: (name: string, modules: string[], widgets: string[]) => void;
  /** What the last `onOpenSmartCopy` asked smart copy to show; absent otherwise. */
  smartCopyHandOver?: SmartCopyHandOver | null;
  /** A quick action for the screen-capture module; each new nonce is acted on once. */
  quickAction?: { action: string; nonce: number } | null;
  /** Opens another module with an optional hand-over for its view (an entry to focus, a device). */
  onOpenModule?: (id: string, handOver?: ModuleHandOver) => void;
  /** What the last `onOpenModule` handed to this module; absent otherwise. */
  moduleHandOver?: ModuleHandOver | null;
  /** Opens the control deck on its marketplace tab; absent where the window has no deck. */
  onOpenMarketplace?: () => void;
  /** The file commander's active pane location when it is a "local://" location. */
  activeLocalUri?: string;
  /** The commander reports its active pane location here (the frame keeps it as `activeLocalUri`). */
  onActiveUriChange?: (uri: string) => void;
  /** The commander reports whether one of its dialogs or its context menu is open: the frame's
   *  global shortcuts are off meanwhile, as they are while a dialog of the frame is open. */
  onDialogOpenChange?: (open: boolean) => void;
  /** Opens a location in the file commander's active pane. */
  onOpenUriInVarmello?: (uri: string) => void;
  /** Opens a file in the editor module: its location and display name. */
  onOpenUriInLintorve?: (uri: string, name?: string) => void;
  /** Switches to the projects module with that project selected. */
  onOpenHaldervinor?: (projectId: string) => void;
  /** The chat view reports the channel it shows (the frame suppresses its notifications). */
  onActiveChannelChange?: (channelId: string | null) => void;
  /** The chat view took the channel handed to it. */
  onConsumeInitialChannel?: () => void;
  /** The signed-in user's name or e-mail. */
  currentUserLabel?: string;
  /** Switches to the projects module with that project selected and the task opened. */
  onOpenProjectTask?: (projectId: string, taskId: string) => void;
  /** Every sign-in status a view reads or changes: the frame keeps the application's from it. */
  onAuthStatus?: (status: AuthStatus | null) => void;
}

/** What one module hands the next: a contact-kind entry to select, or a device name to focus. */
export interface ModuleHandOver {
  kind?: "person" | "company" | "agent";
  id?: string;
  deviceName?: string;
  /** The tab the view opens on (the vault's search tab from Ctrl+K, a tray entry's tab). */
  tab?: string;
  /** A location to open (the commander's active pane, a file in the editor). */
  uri?: string;
  /** The display name of the handed file. */
  name?: string;
  /** A task of the handed project (`id`) to open. */
  taskId?: string;
}

export interface SmartCopyHandOver {
  /** The tab smart copy opens on (a hand-over of the desktop names "copy" or "move"); absent:
   *  its planning tab. */
  tab?: "copy" | "move" | "queue" | "history";
  destDir: string;
  /** The locations to copy: a drive or a folder handed over by the drive inventory, what the
   *  file commander's "Send to smart copy" plans on the copy tab, or the desktop's hand-over. */
  sources?: string[];
}

type ViewLoader = () => Promise<{ default: ComponentType<ModuleViewProps> }>;

const notBuilt: ViewLoader = () => import("../views/placeholder/ModuleNotBuilt");

const kLoaders: Record<string, ViewLoader> = {
  ...Object.fromEntries(REGISTRY.map((row) => [row.id, notBuilt])),
  varmello: () => import("../views/commander/Commander"),
  brindlet: () => import("../views/brindlet/BrindletView"),
  sync: () => import("../views/sync/SyncView"),
  drives: () => import("../views/drives/DrivesView"),
  vault: () => import("../views/vault/VaultView"),
  astrevina: () => import("../views/cloud/AstrevinaView"),
  kelvastrope: () => import("../views/monitor/KelvastropeView"),
  haldervinor: () => import("../views/projects/HaldervinorView"),
  hub: () => import("../views/hub/VuradHubView"),
  gantrell: () => import("../views/roles/GantrellView"),
  benthalursia: () => import("../views/contacts/BenthalursiaView"),
  tollevarmiquen: () => import("../views/organigram/TollevarmiquenView"),
  wendolary: () => import("../views/notes/WendolaryView"),
  pellinor: () => import("../views/clipboard/PellinorView"),
  murrowen: () => import("../views/chat/MurrowenView"),
  omberlayne: () => import("../views/capture/OmberlayneView"),
  lintorve: () => import("../views/editor/LintorveView"),
  tessorin: () => import("../views/esign/TessorinView"),
  ruvellan: () => import("../views/automations/RuvellanView"),
  jorrimund: () => import("../views/queue/JorrimundView"),
  corvastine: () => import("../views/remote/CorvastineView"),
  draevolinth: () => import("../views/connectors/DraevolinthView"),
  ysmerwood: () => import("../views/knowledge/YsmerwoodView"),
  thaddrien: () => import("../views/agents/ThaddrienView"),
  ustervane: () => import("../views/models/UstervaneView"),
  palquinder: () => import("../views/anonymisation/PalquinderView"),
};

type ViewModule = { default: ComponentType<ModuleViewProps> };

// Each module's script, loaded once; `settled` holds those whose load has finished (or failed),
// `failures` why a load failed until a view has thrown it.
const loads = new Map<string, Promise<ViewModule>>();
const settled = new Map<string, ViewModule | null>();
const failures = new Map<string, unknown>();

/** Starts loading a module's view (once) and resolves when its script has arrived. */
export function loadModuleView(id: string): Promise<ViewModule> {
  let load = loads.get(id);
  if (!load) {
    load = (kLoaders[id] ?? notBuilt)();
    loads.set(id, load);
    load.then(
      (module) => settled.set(id, module),
      (failure) => {
        failures.set(id, failure);
        settled.set(id, null);
      },
    );
  }
  return load;
}

/**
 * Whether a module's view script has arrived (or failed, which its view then throws), starting its
 * load.
 */
function useModuleViewReady(id: string): boolean {
  const [, setArrived] = useState("");
  const ready = settled.has(id);
  if (!ready) void loadModuleView(id).catch(() => undefined);
  useEffect(() => {
    if (ready) return;
    let live = true;
    const arrived = () => {
      if (live) setArrived(id);
    };
    loadModuleView(id).then(arrived, arrived);
    return () => {
      live = false;
    };
  }, [id, ready]);
  return ready;
}

const cache = new Map<string, ComponentType<ModuleViewProps>>();

/**
 * The view of a module: its placeholder until its script has arrived, then the view. The
 * placeholder is drawn here rather than as a suspense fallback: React holds back a suspended
 * boundary's content until 300 ms after its fallback appeared, which kept every module's first
 * rows back by up to that much after its script was in. The view is still lazy (an arrived
 * script is handed over through a thenable that calls back at once, so it never suspends). A
 * script that failed to load throws its failure to the module's error boundary once and is then
 * forgotten: the boundary's Retry, or opening the module again, fetches it anew, so a module
 * whose script could not be fetched while the service was gone opens once it is back, without
 * a reload of the page.
 */
export function moduleView(id: string): ComponentType<ModuleViewProps> {
  let view = cache.get(id);
  if (!view) {
    const Lazy = lazy(() => {
      const module = settled.get(id);
      if (module) return { then: (resolve: (value: ViewModule) => void) => resolve(module) } as Promise<ViewModule>;
      return loadModuleView(id);
    });
    const ModuleView = (props: ModuleViewProps) => {
      if (!useModuleViewReady(id)) return createElement(LoadingPlaceholder, { moduleId: id });
      if (settled.get(id) === null) {
        const failure = failures.get(id);
        loads.delete(id);
        settled.delete(id);
        failures.delete(id);
        throw failure;
      }
      return createElement(Lazy, props);
    };
    view = ModuleView;
    cache.set(id, view);
  }
  return view;
}
