// The sign-in pieces the account menu's panels, the settings and the vault share: the choice of
// the browser the sign-in page opens in, the pending sign-in's open and copy buttons, and the hint
// with a fresh start when the identity service refused a sign-in for a missing CSRF cookie. The
// start of a sign-in and the browsers offered are in sign-in-start (the frame's account menu uses
// them), re-exported here.
import { useI18n } from "../i18n/I18nProvider";
import { api } from "./api";
import { browserLabel, offersFreshLogin, type SignInBrowser } from "./account";
import { mobileHost } from "./bridge/detect";
import { openAuthBrowser } from "./bridge/commands";
import { RequestFailure } from "./connection";
import { useFlashText } from "../components/useFlashText";
import { copyToClipboard } from "./sign-in-start";
import { errorText } from "../components/error-text";

export { copyToClipboard, startChosenSignIn, useSignInBrowsers } from "./sign-in-start";

export function BrowserChoice(props: {
  browsers: SignInBrowser[];
  choice: string;
  onChoice: (id: string) => void;
  testId?: string;
}) {
  const { tr } = useI18n();
  return (
    <label className="signin-browser">
      <span>{tr("Böngésző a belépéshez", "Browser for sign-in")}</span>
      <select
        value={props.choice}
        data-testid={props.testId ?? "signin-browser"}
        onChange={(event) => props.onChoice(event.target.value)}
      >
        {props.browsers.map((browser) => (
          <option key={browser.id} value={browser.id} disabled={browser.available === false}>
            {browserLabel(browser, tr)}
          </option>
        ))}
      </select>
    </label>
  );
}

/** Open the pending sign-in page in the chosen browser, or copy its address. */
export function PendingLoginActions(props: {
  pendingUrl: string;
  choice: string;
  showToast: (text: string) => void;
  onError?: (text: string) => void;
}) {
  const { tr } = useI18n();
  const [copied, flashCopied] = useFlashText(2000);
  const openPending = async () => {
    if (mobileHost()) {
      openAuthBrowser(props.pendingUrl);
      return;
    }
    try {
      await api.authQuendrialOpenBrowser({ body: { browser_id: props.choice } });
    } catch (failure) {
      // A refusal of the network mode (local-only, or the terms not accepted yet) holds for the
      // page too; only a browser the service could not start is opened from here instead.
      if (failure instanceof RequestFailure && failure.status === 451) {
        (props.onError ?? props.showToast)(errorText(failure));
        return;
      }
      openAuthBrowser(props.pendingUrl);
    }
  };
  const copyPending = async () => {
    await copyToClipboard(props.pendingUrl);
    flashCopied("copied");
    props.showToast(
      tr(
        "Eredeti belépési link kimásolva — illeszd be a kívánt böngészőbe!",
        "Original login URL copied — paste into your chosen browser!",
      ),
    );
  };
  return (
    <div className="signin-pending-actions">
      {props.choice !== "copy_only" && (
        <button type="button" data-testid="signin-open-pending" onClick={() => void openPending()}>
          {tr("Megnyitás választott böngészőben", "Open in Selected Browser")}
        </button>
      )}
      <button type="button" data-testid="signin-copy-pending" onClick={() => void copyPending()}>
        {copied
          ? tr("Link kimásolva!", "Link Copied!")
          : tr("Eredeti belépési link másolása", "Copy Original Login Link")}
      </button>
    </div>
  );
}

/** Shown only for a refusal that names the CSRF cookie: a fresh sign-in in the chosen browser. */
export function FreshLoginHint(props: { error: string | null | undefined; onRetry: () => void }) {
  const { tr } = useI18n();
  if (!offersFreshLogin(props.error)) return null;
  return (
    <div className="signin-hint" data-testid="signin-fresh-hint">
      <p>
        {tr(
          "A böngésző nem küldte vissza a belépés CSRF munkamenet-sütijét. Indíts új belépést ugyanabban a böngészőben.",
          "The browser did not send back the sign-in's CSRF session cookie. Start a fresh sign-in in the same browser.",
        )}
      </p>
      <button type="button" data-testid="signin-fresh-retry" onClick={props.onRetry}>
        {tr("Új belépés indítása választott böngészővel", "Start Fresh Login in Selected Browser")}
      </button>
    </div>
  );
}
