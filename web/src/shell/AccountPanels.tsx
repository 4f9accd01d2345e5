// The pop-ups of the account menu: the notifications list, the signed-in and signed-out panels,
// the data-location cards and the profile switcher.
import { useState } from "react";
import { BadgeCheck, Bell, Cloud, HardDrive, LogIn, Trash2, UserRound } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { accountHandle, identityPageUrl, type AuthStatus, type NotificationList, type SignInBrowser } from "./account";
import { openExternal } from "./bridge/commands";
import {
  ACCOUNT_DELETION_URL,
  IDENTITY_SERVICE_NAME,
  IDENTITY_SERVICE_URL,
  IDENTITY_WEB_ACCOUNT_URL,
  PRIVACY_POLICY_URL,
} from "./build-settings";
import { BrowserChoice, copyToClipboard, FreshLoginHint, PendingLoginActions } from "./SignInPieces";
import { SubmitForm } from "../components/SubmitForm";
import { TextInput } from "../components/TextInput";
import { pageImageSource } from "./network-mode";

export interface RegistryProfile {
  sub: string;
  name?: string | null;
  email?: string | null;
  preferred_username?: string | null;
  picture?: string | null;
  device_name?: string;
}

export function NotificationsPanel(props: { list: NotificationList; onOpenUpdates: () => void }) {
  const { tr, trf, bcp47 } = useI18n();
  const { list } = props;
  return (
    <div className="account-pop account-notifications" role="dialog" data-testid="account-notifications">
      <strong>
        <Bell size={14} /> {tr("Értesítések", "Notifications")}
      </strong>
      {list.update && (
        <button
          type="button"
          className="account-notice"
          data-testid="account-update-notice"
          onClick={props.onOpenUpdates}
        >
          {trf("Új verzió elérhető: {0}", "New version available: {0}", [list.update])}
        </button>
      )}
      {list.entries.map((entry, index) => (
        <div key={`${entry.timestamp_ms}-${index}`} className="account-log" data-testid="account-log-entry">
          <span>
            <strong>{entry.user_label || "—"}</strong> · {entry.drive_label || "—"} · {entry.device_name || "—"}
          </span>
          <span className="muted">
            {entry.action} · {entry.timestamp_ms ? new Date(entry.timestamp_ms).toLocaleString(bcp47) : ""}
          </span>
        </div>
      ))}
      {list.count === 0 && (
        <p className="muted" data-testid="account-notifications-empty">
          {tr(
            "Nincs új értesítés. A meghajtó-csatlakozások és profilváltások itt jelennek meg.",
            "No notifications yet. Drive mounts and profile switches appear here.",
          )}
        </p>
      )}
    </div>
  );
}

const kAccountPages: Array<[string, string, string]> = [
  ["/account/profile", "Profil", "Profile"],
  ["/account/consent/apps", "Engedélyezett alkalmazások", "Connected apps"],
  ["/account/documents", "Dokumentumok", "Documents"],
  ["/account/security/overview", "Biztonság", "Security"],
  ["/account/tickets/add", "Hibajegy", "Support ticket"],
  ["/account/dashboard", "Irányítópult", "Dashboard"],
];

export function SignedInPanel(props: {
  user: NonNullable<AuthStatus["user"]>;
  lang: string;
  showToast: (text: string) => void;
  onNotifications: () => void;
}) {
  const { tr } = useI18n();
  const { user } = props;
  const handle = accountHandle(user.preferred_username, user.email);
  // The picture is an outside address: not loaded in the local-only mode.
  const picture = pageImageSource(user.picture);
  const links: Array<[string, () => void]> = [
    ...kAccountPages.map(([path, hu, en]): [string, () => void] => [
      tr(hu, en),
      () => openExternal(identityPageUrl(IDENTITY_SERVICE_URL, props.lang, path)),
    ]),
    [tr("Értesítések", "Notifications"), props.onNotifications],
    [tr("Adatvédelmi tájékoztató", "Privacy policy"), () => openExternal(PRIVACY_POLICY_URL)],
    [tr("Fiók törlése", "Delete account"), () => openExternal(ACCOUNT_DELETION_URL)],
  ];
  return (
    <>
      <div className="account-hero">
        {picture ? <img src={picture} alt="" className="account-avatar" /> : <UserRound size={28} />}
        <div>
          <strong data-testid="account-name">{user.name || user.preferred_username || user.email}</strong>
          {user.email && <span className="muted">{user.email}</span>}
          <span className="account-protected">
            <BadgeCheck size={12} /> {tr("Védett fiók", "Protected account")}
          </span>
          {handle && (
            <button
              type="button"
              className="account-handle"
              data-testid="account-handle"
              onClick={() => {
                void copyToClipboard(handle);
                props.showToast(handle);
              }}
            >
              {handle}
            </button>
          )}
        </div>
      </div>
      <div className="account-links">
        {links.map(([label, run]) => (
          <button key={label} type="button" onClick={run}>
            {label}
          </button>
        ))}
      </div>
    </>
  );
}

export function SignedOutPanel(props: {
  status: AuthStatus | null;
  browsers: SignInBrowser[];
  choice: string;
  onChoice: (id: string) => void;
  error: string | null;
  busy: boolean;
  showToast: (text: string) => void;
  onSignIn: () => void;
  onComplete: (url: string) => void;
  onCancel: () => void;
  onFreshLogin: () => void;
}) {
  const { tr } = useI18n();
  const [callbackUrl, setCallbackUrl] = useState("");
  const status = props.status;
  const errorText = props.error || status?.last_error || null;
  return (
    <>
      {status?.login_in_progress ? (
        <div className="account-pending" data-testid="account-pending">
          <span className="account-waiting">{tr("Belépés folyamatban…", "Sign-in in progress…")}</span>
          <BrowserChoice
            browsers={props.browsers}
            choice={props.choice}
            onChoice={props.onChoice}
            testId="account-browser"
          />
          {status.pending_auth_url && (
            <PendingLoginActions
              pendingUrl={status.pending_auth_url}
              choice={props.choice}
              showToast={props.showToast}
            />
          )}
          {/* Enter in the address field finishes as the button does. */}
          <SubmitForm
            className="account-callback"
            onSubmit={() => {
              if (callbackUrl.trim() !== "" && !props.busy) props.onComplete(callbackUrl.trim());
            }}
          >
            <TextInput
              value={callbackUrl}
              testId="account-callback-url"
              placeholder={tr("Visszahívási cím beillesztése", "Paste the callback address")}
              onValue={setCallbackUrl}
            />
            <button
              type="submit"
              disabled={callbackUrl.trim() === "" || props.busy}
              data-testid="account-callback-finish"
            >
              {tr("Kész", "Finish")}
            </button>
          </SubmitForm>
          <button type="button" data-testid="account-cancel" disabled={props.busy} onClick={props.onCancel}>
            {tr("Mégse / Újrapróbálás", "Cancel / Reset")}
          </button>
        </div>
      ) : (
        <>
          <span>{tr("Kösd össze a Quendrial ID fiókodat.", "Connect your Quendrial ID account.")}</span>
          <BrowserChoice
            browsers={props.browsers}
            choice={props.choice}
            onChoice={props.onChoice}
            testId="account-browser"
          />
          <button
            type="button"
            className="primary"
            data-testid="account-sign-in"
            disabled={props.busy}
            onClick={props.onSignIn}
          >
            <LogIn size={14} /> {tr("Belépés Quendrial ID-vel", "Sign in with Quendrial ID")}
          </button>
        </>
      )}
      {errorText && (
        <div className="account-error" role="alert" data-testid="account-error">
          {errorText}
        </div>
      )}
      <FreshLoginHint error={errorText} onRetry={props.onFreshLogin} />
    </>
  );
}

export function DataLocationCards(props: {
  signedIn: boolean;
  onOpenVaultIdentity: () => void;
  onOpenProfileSettings: () => void;
}) {
  const { tr } = useI18n();
  return (
    <div className="account-locations">
      <button type="button" data-testid="account-location-identity" onClick={props.onOpenVaultIdentity}>
        <Cloud size={14} /> {IDENTITY_SERVICE_NAME} · {tr("Fiók adatai", "Account data")}
      </button>
      <button type="button" data-testid="account-location-app" onClick={props.onOpenProfileSettings}>
        <HardDrive size={14} /> {tr("Az alkalmazás saját adatai", "The application's own data")}
      </button>
      {props.signedIn && (
        <button type="button" onClick={() => openExternal(IDENTITY_WEB_ACCOUNT_URL)}>
          {tr("Fiók a webes felületen", "Account on the web")}
        </button>
      )}
    </div>
  );
}

export function ProfileSwitcher(props: {
  profiles: RegistryProfile[];
  activeSub: string | null;
  busy: boolean;
  onSwitch: (sub: string | null) => void;
  onRemove: (sub: string) => void;
  onSignInAs: (email: string) => void;
}) {
  const { tr } = useI18n();
  const [email, setEmail] = useState("");
  return (
    <div className="account-switcher" data-testid="account-switcher">
      {props.profiles.map((profile) => (
        <div key={profile.sub} className="account-profile" data-testid="account-profile" data-sub={profile.sub}>
          <button
            type="button"
            disabled={props.busy}
            className={profile.sub === props.activeSub ? "on" : ""}
            onClick={() => props.onSwitch(profile.sub)}
          >
            {profile.name || profile.email || profile.sub}
            {profile.device_name ? <span className="muted"> · {profile.device_name}</span> : null}
          </button>
          <button
            type="button"
            className="icon-button"
            disabled={props.busy}
            aria-label={tr("Eltávolítás", "Remove")}
            data-testid="account-profile-remove"
            onClick={() => props.onRemove(profile.sub)}
          >
            <Trash2 size={12} />
          </button>
        </div>
      ))}
      <button
        type="button"
        disabled={props.busy}
        data-testid="account-profile-local"
        className={props.activeSub === null ? "on" : ""}
        onClick={() => props.onSwitch(null)}
      >
        {tr("Helyi / Vendég profil", "Local / Guest Profile")}
      </button>
      <SubmitForm className="account-switch-email" onSubmit={() => props.onSignInAs(email.trim())}>
        <TextInput
          type="email"
          value={email}
          testId="account-switch-email"
          placeholder={tr("Másik fiók e-mail címe", "Another account's e-mail")}
          onValue={setEmail}
        />
        <button type="submit" disabled={props.busy}>
          <LogIn size={12} /> {tr("Belépés", "Sign in")}
        </button>
      </SubmitForm>
    </div>
  );
}
