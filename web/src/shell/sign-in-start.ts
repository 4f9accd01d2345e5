// Starting a sign-in from the page: the browser the sign-in page opens in (the service's list and
// the stored choice) and the start itself, the login address copied when asked. The account menu
// uses these with the frame; the sign-in pieces of the panels and the vault come with them.
import { useCallback, useState } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { api, hasRoute } from "./api";
import {
  AUTH_BROWSER_KEY,
  builtInBrowsers,
  chooseBrowsers,
  startSignIn,
  type AuthStatus,
  type SignInBrowser,
} from "./account";
import { readLocal, writeLocal } from "./storage";
import { useLiveLoad } from "../components/useLiveLoad";

export function copyToClipboard(text: string): Promise<void> {
  try {
    return navigator.clipboard.writeText(text).catch(() => undefined);
  } catch {
    return Promise.resolve();
  }
}

/** Starts a sign-in in the chosen browser. With "copy only" the login address goes to the
 *  clipboard and `notify` says so; a browser that did not open hands its warning to `warn`.
 *  Answers the sign-in's status. */
export async function startChosenSignIn(
  loginHint: string,
  choice: string,
  tr: (hu: string, en: string) => string,
  notify: (text: string) => void,
  warn: (text: string) => void,
): Promise<AuthStatus | null> {
  const result = await startSignIn(loginHint, choice);
  if (choice === "copy_only" && typeof result.start.auth_url === "string") {
    await copyToClipboard(result.start.auth_url);
    notify(
      tr(
        "Eredeti belépési link kimásolva — illeszd be a kívánt böngészőbe!",
        "Original login URL copied — paste into your chosen browser!",
      ),
    );
  } else if (!result.opened && typeof result.start.browser_warning === "string") {
    warn(result.start.browser_warning);
  }
  return result.status;
}

/** The browsers offered (the service's list once it answers) and the stored choice. */
export function useSignInBrowsers(): {
  browsers: SignInBrowser[];
  choice: string;
  setChoice: (id: string) => void;
} {
  const { tr } = useI18n();
  const [browsers, setBrowsers] = useState<SignInBrowser[]>(() => builtInBrowsers(tr));
  const [choice, setChoiceState] = useState(() => readLocal(AUTH_BROWSER_KEY) || "default");
  // Asked once; the labels of the built-in two follow the language where they are drawn.
  useLiveLoad(
    null,
    () => (hasRoute("auth_quendrial_browsers") ? api.authQuendrialBrowsers() : null),
    (listed: unknown) => {
      const chosen = chooseBrowsers(builtInBrowsers(tr), listed, readLocal(AUTH_BROWSER_KEY));
      setBrowsers(chosen.browsers);
      setChoiceState(chosen.choice);
    },
  );
  const setChoice = useCallback((id: string) => {
    writeLocal(AUTH_BROWSER_KEY, id);
    setChoiceState(id);
  }, []);
  return { browsers, choice, setChoice };
}
