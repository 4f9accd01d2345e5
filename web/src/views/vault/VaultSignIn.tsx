// The vault's sign-in tab: the session with the identity service (sign-in with the browser
// choice, the pending sign-in's actions, a pasted callback, cancel, forced refresh, user
// information, sign-out) and the identity-service configuration form.
import { useEffect, useId, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { startSignIn, type AuthStatus } from "../../shell/account";
import { formatDateTime } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import {
  BrowserChoice,
  startChosenSignIn,
  FreshLoginHint,
  PendingLoginActions,
  useSignInBrowsers,
} from "../../shell/SignInPieces";
import {
  ENDPOINT_KEYS,
  identityBody,
  LOCAL_DEVELOPMENT_ISSUER,
  PRODUCTION_ISSUER,
  redirectPort,
  sessionUserName,
  withIdentityDefaults,
  type IdentityConfig,
} from "./vault-identity";
import { Checkbox } from "../../components/Checkbox";
import { LabelledTextInput } from "../../components/LabelledText";
import { useBusyAction } from "../../components/useBusyAction";
import { SubmitForm } from "../../components/SubmitForm";

export interface VaultSignInProps {
  session: AuthStatus | null;
  onSession: (status: AuthStatus | null) => void;
  identity: IdentityConfig;
  onIdentity: (identity: IdentityConfig) => void;
  reload: () => Promise<void>;
  showToast: (text: string) => void;
}

export function VaultSignIn(props: VaultSignInProps) {
  const { tr, bcp47 } = useI18n();
  const { session, onSession, identity, reload, showToast } = props;
  const setIdentity = props.onIdentity;
  const { browsers, choice, setChoice } = useSignInBrowsers();
  // A sign-in step's busy flag and failure; the step's own warning may take the failure's place.
  const { busy, error: signInError, setError: setSignInError, run: attempt } = useBusyAction();
  const [callbackUrl, setCallbackUrl] = useState("");
  const callbackForm = useId();
  // On unless the user keeps the provider's session: a sign-out here ends it there too.
  const [browserLogout, setBrowserLogout] = useState(true);
  const [manualEndpoints, setManualEndpoints] = useState(identity.custom_endpoints !== null);
  const [savedTick, setSavedTick] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);

  const pending = session?.login_in_progress === true;

  // A stored configuration with manual endpoints shows them (it may arrive after this tab opened).
  const storedEndpoints = identity.custom_endpoints !== null;
  useEffect(() => {
    if (storedEndpoints) setManualEndpoints(true);
  }, [storedEndpoints]);

  // Endpoints typed into a panel the user switched off again are not sent: discovery applies.
  const saveConfig = async () => {
    const shown = manualEndpoints ? identity : { ...identity, custom_endpoints: null };
    const saved = await api.authQuendrialConfig({ body: identityBody(shown) });
    setIdentity(withIdentityDefaults(saved));
  };

  const signIn = () =>
    attempt(async () => {
      await saveConfig();
      onSession(await startChosenSignIn("", choice, tr, showToast, setSignInError));
    });
  const freshRetry = () =>
    attempt(async () => {
      await api.authQuendrialLoginCancel().catch(() => {});
      await saveConfig();
      const result = await startSignIn("", choice);
      if (!result.opened && typeof result.start.browser_warning === "string")
        setSignInError(result.start.browser_warning);
      onSession(result.status);
    });
  const cancel = () =>
    attempt(async () => {
      onSession(await api.authQuendrialLoginCancel().catch(() => session));
    });
  const complete = () =>
    attempt(async () => {
      onSession(await api.authQuendrialCompleteCallback({ body: { callback_url: callbackUrl.trim() } }));
      setCallbackUrl("");
    });
  const refresh = () => attempt(async () => onSession(await api.authQuendrialRefresh({ body: { force: true } })));
  const userinfo = () => attempt(async () => onSession(await api.authQuendrialUserinfo()));
  const signOut = () =>
    attempt(async () => {
      onSession(await api.authQuendrialLogout({ body: { revoke: true, browser_logout: browserLogout } }));
      await reload();
    });

  const saveIdentity = async () => {
    setFormError(null);
    try {
      await saveConfig();
      setSavedTick(true);
      window.setTimeout(() => setSavedTick(false), 2000);
      await reload();
    } catch (failure) {
      setFormError(errorText(failure));
    }
  };

  const shownError = signInError || session?.last_error || null;
  const user = (session?.user ?? null) as Record<string, unknown> | null;
  return (
    <div className="st-form" data-testid="vv-signin">
      <div
        className="fc-card"
        data-testid="vv-session"
        data-state={session?.authenticated ? "signed-in" : pending ? "pending" : "signed-out"}
      >
        <strong>{tr("Bejelentkezés a Quendrial fiókba", "Sign in to your Quendrial account")}</strong>
        <p className="fc-muted">
          {tr("Token tároló", "Token storage")}: {session?.storage_backend || "OS Keychain"}
        </p>
        {session?.needs_reauth && (
          <p className="fc-dialog-error" data-testid="vv-reauth">
            {tr("A munkamenet lejárt: lépj be újra.", "The session has expired: sign in again.")}
          </p>
        )}
        {shownError && (
          <p className="fc-dialog-error" data-testid="vv-signin-error">
            {shownError}
          </p>
        )}
        <FreshLoginHint error={shownError} onRetry={() => void freshRetry()} />
        {session?.authenticated ? (
          <>
            <p data-testid="vv-user">
              <strong>{sessionUserName(user)}</strong>
              {typeof user?.email === "string" && <> · {user.email}</>}
              {typeof user?.sub === "string" && <span className="fc-muted"> · {user.sub}</span>}
            </p>
            <p className="fc-muted" data-testid="vv-tokens">
              {tr("Frissítő token", "Refresh token")}:{" "}
              {session.has_refresh_token ? session.storage_backend || "OS Keychain" : tr("Memória", "Memory")}
              {session.access_token_expires_at_ms ? (
                <>
                  {" · "}
                  {tr("Hozzáférési token lejár", "Access token expires")}:{" "}
                  {formatDateTime(session.access_token_expires_at_ms, bcp47)}
                </>
              ) : null}
            </p>
            <div className="fc-chips">
              {(
                [
                  ["vv-refresh", refresh, tr("Token frissítése", "Refresh token")],
                  ["vv-userinfo", userinfo, tr("Felhasználói adatok", "User information")],
                  ["vv-signout", signOut, tr("Kijelentkezés", "Sign out")],
                ] as const
              ).map(([testId, step, label]) => (
                <button key={testId} type="button" disabled={busy} data-testid={testId} onClick={() => void step()}>
                  {label}
                </button>
              ))}
            </div>
            <Checkbox
              checked={browserLogout}
              testId="vv-browser-logout"
              onChange={setBrowserLogout}
              label={tr("A böngésző munkamenetét is zárja le", "Also end the browser session")}
            />
          </>
        ) : pending ? (
          <>
            <p className="fc-badge" data-testid="vv-pending">
              {tr("Belépés folyamatban…", "Sign-in in progress…")}
            </p>
            {session?.pending_auth_url && (
              <PendingLoginActions pendingUrl={session.pending_auth_url} choice={choice} showToast={showToast} />
            )}
            {/* Enter in the pasted address completes the sign-in, as its button (tied to this
                form by its id) does. */}
            <SubmitForm noValidate id={callbackForm} testId="vv-callback-form" onSubmit={() => void complete()}>
              <LabelledTextInput
                label={tr(
                  "Ha a visszahívás nem érkezett meg, illeszd be ide a böngésző teljes címét:",
                  "If the callback did not arrive, paste the browser's full address here:",
                )}
                value={callbackUrl}
                testId="vv-callback-url"
                onValue={setCallbackUrl}
              />
            </SubmitForm>
            <div className="fc-chips">
              <button
                type="submit"
                form={callbackForm}
                className="primary"
                disabled={busy || callbackUrl.trim() === ""}
                data-testid="vv-callback-complete"
              >
                {tr("Belépés befejezése", "Complete sign-in")}
              </button>
              <button type="button" disabled={busy} data-testid="vv-signin-cancel" onClick={() => void cancel()}>
                {tr("Mégse", "Cancel")}
              </button>
            </div>
          </>
        ) : (
          <>
            <BrowserChoice browsers={browsers} choice={choice} onChoice={setChoice} testId="vv-browser" />
            <button
              type="button"
              className="primary"
              disabled={busy}
              data-testid="vv-signin-start"
              onClick={() => void signIn()}
            >
              {tr("Bejelentkezés", "Sign in")}
            </button>
          </>
        )}
      </div>
      <SubmitForm className="fc-card" testId="vv-identity" onSubmit={() => void saveIdentity()}>
        <div className="st-row">
          <strong className="st-grow">{tr("Azonosító szolgáltatás", "Identity service")}</strong>
          {(
            [
              [tr("Éles", "Production"), PRODUCTION_ISSUER, false],
              [tr("Helyi fejlesztés", "Local development"), LOCAL_DEVELOPMENT_ISSUER, true],
            ] as const
          ).map(([label, issuer, insecure]) => (
            // a preset issuer, its discovered endpoints, and HTTP only for the local one
            <button
              key={label}
              type="button"
              onClick={() =>
                setIdentity({
                  ...identity,
                  issuer_url: issuer,
                  allow_insecure_http_issuer: insecure,
                  custom_endpoints: null,
                })
              }
            >
              {label}
            </button>
          ))}
        </div>
        <div className="fc-grid-form">
          {(
            [
              { key: "issuer_url", label: "Issuer", testId: "vv-issuer" },
              { key: "client_id", label: "Client ID", testId: "vv-client-id" },
              { key: "scopes", label: "Scopes" },
              { key: "org_id", label: tr("Szervezet UUID (nem kötelező)", "Organisation UUID (optional)") },
            ] as { key: "issuer_url" | "client_id" | "scopes" | "org_id"; label: string; testId?: string }[]
          ).map((field) => (
            <LabelledTextInput
              key={field.key}
              label={field.label}
              testId={field.testId}
              value={identity[field.key]}
              onValue={(value) => setIdentity({ ...identity, [field.key]: value })}
            />
          ))}
          <LabelledTextInput
            label={tr("Rögzített visszahívási port (üres: automatikus)", "Fixed loopback port (blank: automatic)")}
            inputMode="numeric"
            value={String(identity.fixed_redirect_port ?? "")}
            onValue={(value) => setIdentity({ ...identity, fixed_redirect_port: redirectPort(value) })}
          />
        </div>
        <Checkbox
          testId="vv-insecure-http"
          checked={identity.allow_insecure_http_issuer}
          onChange={(checked) => setIdentity({ ...identity, allow_insecure_http_issuer: checked })}
          label={tr("HTTP issuer engedélyezése (csak fejlesztéshez)", "Allow an HTTP issuer (development only)")}
        />
        <Checkbox
          checked={manualEndpoints}
          onChange={(checked) => {
            setManualEndpoints(checked);
            if (checked && !identity.custom_endpoints)
              setIdentity({
                ...identity,
                custom_endpoints: Object.fromEntries(ENDPOINT_KEYS.map((key) => [key, ""])),
              });
          }}
          label={tr("Végpontok kézi megadása", "Enter the endpoints by hand")}
        />
        {manualEndpoints && identity.custom_endpoints && (
          <div className="fc-grid-form">
            {ENDPOINT_KEYS.map((key) => (
              <LabelledTextInput
                key={key}
                label={key}
                value={identity.custom_endpoints?.[key] ?? ""}
                onValue={(value) =>
                  setIdentity({
                    ...identity,
                    custom_endpoints: { ...identity.custom_endpoints, [key]: value },
                  })
                }
              />
            ))}
          </div>
        )}
        <div className="fc-chips">
          <button type="submit" className="primary" data-testid="vv-identity-save">
            {savedTick ? tr("Elmentve!", "Saved!") : tr("Mentés", "Save")}
          </button>
        </div>
      </SubmitForm>
      {formError && (
        <p className="fc-dialog-error" data-testid="vv-identity-error">
          {formError}
        </p>
      )}
    </div>
  );
}
