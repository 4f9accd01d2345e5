// While a sign-in waits for its callback the vault reads the session status every 1.5 s, whatever
// tab it shows, and hands each status on; when the sign-in ends the main window comes to the front
// and the view reloads. Failed polls pass unnoticed (the next one asks again).
import { useEffect, useRef } from "react";
import { api } from "../../shell/api";
import type { AuthStatus } from "../../shell/account";
import { focusMainWindow } from "../../shell/bridge/commands";

export const kSignInPollMs = 1500;

export function useSignInPoll(
  session: AuthStatus | null,
  onSession: (status: AuthStatus | null) => void,
  reload: () => Promise<void>,
): void {
  const pending = session?.login_in_progress === true;
  const wasPending = useRef(pending);
  useEffect(() => {
    if (wasPending.current && !pending) {
      void focusMainWindow();
      void reload();
    }
    wasPending.current = pending;
  }, [pending, reload]);
  useEffect(() => {
    if (!pending) return;
    const timer = window.setInterval(
      () =>
        void api
          .authQuendrialStatus()
          .then(onSession)
          .catch(() => {}),
      kSignInPollMs,
    );
    return () => window.clearInterval(timer);
  }, [pending, onSession]);
}
