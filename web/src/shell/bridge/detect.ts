// How the page tells that it runs inside the desktop shell: the shell's web view installs the
// object `window.__QUENDRIAL_SHELL__` (invoke, listen, emit) before the page's scripts run.

export interface ShellBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> | (() => void);
  emit(event: string, payload: unknown): Promise<void> | void;
}

export type MobileHost = Record<string, unknown>;

declare global {
  interface Window {
    __QUENDRIAL_SHELL__?: ShellBridge;
    QuendrialAndroid?: MobileHost;
  }
}

export function shellBridge(): ShellBridge | null {
  if (typeof window === "undefined") return null;
  const bridge = window.__QUENDRIAL_SHELL__;
  return bridge && typeof bridge.invoke === "function" ? bridge : null;
}

export function isDesktopShell(): boolean {
  return shellBridge() !== null;
}

export function mobileHost(): MobileHost | null {
  if (typeof window === "undefined") return null;
  const host = window.QuendrialAndroid;
  return host && typeof host === "object" ? host : null;
}

/** Calls a function of the mobile host when it has one; a missing function or a thrown error
 *  answers undefined (not done). */
export function callMobileHost<T>(name: string, ...args: unknown[]): T | undefined {
  const host = mobileHost();
  const fn = host?.[name];
  if (typeof fn !== "function") return undefined;
  try {
    return (fn as (...a: unknown[]) => T).apply(host, args);
  } catch {
    return undefined;
  }
}
