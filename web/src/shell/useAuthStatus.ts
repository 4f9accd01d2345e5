// The application's sign-in state as the service's status route tells it. The header shows what
// the route said last: it is read at start, again until a read succeeds (a page reloaded while
// the service is still starting, or refreshing expired tokens, must not stay on "Sign in"), when
// the window comes back into focus or view, when the service is reachable again, every minute
// while the page is shown, and every 700 ms while a sign-in waits for its browser callback (a
// return to the window then also reads it again 600 ms and 1.6 s later, as the browser hands the
// callback to the service a moment after the user comes back). Only
// the newest read's answer is kept, so a slow older answer never replaces a newer one.
import { useCallback, useEffect, useRef, useState } from "react";
import { api, hasRoute } from "./api";
import type { AuthStatus } from "./account";
import { onReachability } from "./connection";
import { pendingAuthCallback } from "./host-handovers";
import { errorText } from "../components/error-text";

const kRetryMs = 2000;
const kRefreshMs = 60_000;
const kPendingMs = 700;
const kAfterFocusMs = [600, 1600];

interface Reader {
  sequence: { current: number };
  retry: { current: number | null };
  set: (status: AuthStatus | null) => void;
}

function readStatus(reader: Reader): void {
  if (!hasRoute("auth_quendrial_status")) return;
  const mine = ++reader.sequence.current;
  if (reader.retry.current !== null) {
    window.clearTimeout(reader.retry.current);
    reader.retry.current = null;
  }
  void api.authQuendrialStatus().then(
    (answer: AuthStatus) => {
      if (mine === reader.sequence.current) reader.set(answer ?? null);
    },
    () => {
      if (mine === reader.sequence.current)
        reader.retry.current = window.setTimeout(() => readStatus(reader), kRetryMs);
    },
  );
}

export function useAuthStatus(options: {
  showToast: (text: string) => void;
  signedInText: () => string;
}): [AuthStatus | null, (status: AuthStatus | null) => void] {
  const [status, setStatusState] = useState<AuthStatus | null>(null);
  const sequence = useRef(0);
  const retry = useRef<number | null>(null);
  const toast = useRef(options);
  toast.current = options;

  /** A status handed over by a view or the menu counts as the newest answer. */
  const setStatus = useCallback((next: AuthStatus | null) => {
    sequence.current += 1;
    if (next !== null) setStatusState(next);
  }, []);

  const read = useCallback(() => readStatus({ sequence, retry, set: (answer) => setStatusState(answer) }), []);

  useEffect(() => {
    if (!hasRoute("auth_quendrial_status")) return;
    // A mobile host hands over the sign-in's callback address (an event, or one it holds since
    // the app was resumed); the service completes it.
    const complete = (url: string) => {
      if (!hasRoute("auth_quendrial_complete_callback")) return;
      void api
        .authQuendrialCompleteCallback({ body: { callback_url: url } })
        .then(() => api.authQuendrialStatus())
        .then((answer: AuthStatus) => {
          setStatus(answer);
          if (answer?.authenticated) toast.current.showToast(toast.current.signedInText());
        })
        .catch((error) => toast.current.showToast(errorText(error)));
    };
    const resume = () => {
      const held = pendingAuthCallback();
      if (held) complete(held);
      else read();
    };
    const callback = (event: Event) => {
      const url = (event as CustomEvent<{ url?: unknown }>).detail?.url;
      if (typeof url === "string" && url.trim() !== "") complete(url.trim());
    };
    const visible = () => document.visibilityState === "visible" && read();
    resume();
    const timer = window.setInterval(() => document.visibilityState === "visible" && read(), kRefreshMs);
    const stopReachability = onReachability((reachable) => reachable && read());
    window.addEventListener("focus", read);
    document.addEventListener("visibilitychange", visible);
    window.addEventListener("quendrial:auth-resumed", resume);
    window.addEventListener("quendrial:auth-callback", callback);
    return () => {
      window.clearInterval(timer);
      // The pending retry at cleanup time is the one to stop (the ref holds a timer, not a node).
      // eslint-disable-next-line react-hooks/exhaustive-deps
      if (retry.current !== null) window.clearTimeout(retry.current);
      stopReachability();
      window.removeEventListener("focus", read);
      document.removeEventListener("visibilitychange", visible);
      window.removeEventListener("quendrial:auth-resumed", resume);
      window.removeEventListener("quendrial:auth-callback", callback);
    };
  }, [read, setStatus]);

  const signInPending = Boolean(status?.login_in_progress);
  useEffect(() => {
    if (!signInPending) return;
    const timer = window.setInterval(read, kPendingMs);
    const later: number[] = [];
    const onFocus = () => {
      for (const ms of kAfterFocusMs) later.push(window.setTimeout(read, ms));
    };
    window.addEventListener("focus", onFocus);
    return () => {
      window.clearInterval(timer);
      later.forEach((id) => window.clearTimeout(id));
      window.removeEventListener("focus", onFocus);
    };
  }, [signInPending, read]);

  return [status, setStatus];
}
