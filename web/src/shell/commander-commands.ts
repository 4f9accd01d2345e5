// Commands the frame's palette sends to the file commander. The commander may still be loading
// when one is sent, so commands wait in a queue that it takes on mount.

export type CommanderCommand =
  | "new-md"
  | "new-file"
  | "multi-rename"
  | "compare"
  | "layout-dual"
  | "layout-triple"
  | "layout-focus"
  | "sync-nav"
  | "hotlist";

export const kCommanderEvent = "quendrial:commander-command";

const pending: CommanderCommand[] = [];
let syncNavigation = false;

export function sendCommanderCommand(command: CommanderCommand): void {
  pending.push(command);
  window.dispatchEvent(new CustomEvent(kCommanderEvent));
}

/** Takes the queued commands, oldest first. */
export function takeCommanderCommands(): CommanderCommand[] {
  return pending.splice(0, pending.length);
}

/** The synchronised-navigation switch as the commander last reported it (the palette title). */
export function syncNavigationOn(): boolean {
  return syncNavigation;
}

export function reportSyncNavigation(on: boolean): void {
  syncNavigation = on;
}
