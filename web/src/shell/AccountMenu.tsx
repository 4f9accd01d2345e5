// The account menu of the header: the notifications bell, the help button and the account
// button with its pop-up (sign-in with the browser choice and the pending sign-in's actions,
// the signed-in account's pages, the data-location cards, the profile switcher and sign-out).
import { useAnswerOrder } from "../components/answer-order";
import { Suspense, useCallback, useEffect, useRef, useState } from "react";
import { BadgeCheck, Bell, CircleHelp, LogOut, UserRound, Users } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { useDismiss } from "../helpers/useDismiss";
import { useBusyAction } from "../components/useBusyAction";
import { ToolButtons } from "../components/ToolButtons";
import {
  accountInitials,
  notificationBadge,
  notificationList,
  profileName,
  type AuthStatus,
  type DriveLogEntry,
} from "./account";
import type { RegistryProfile } from "./AccountPanels";
import { api, hasRoute } from "./api";
import { IDENTITY_SERVICE_NAME } from "./build-settings";
import { startChosenSignIn, useSignInBrowsers } from "./sign-in-start";
import { pageImageSource } from "./network-mode";
import { lazyPart } from "./lazy-part";

interface Registry {
  active_sub?: string | null;
  profiles?: RegistryProfile[];
  drive_access_log?: DriveLogEntry[];
}

export interface AccountMenuProps {
  status: AuthStatus | null;
  phone: boolean;
  onStatus: (status: AuthStatus | null) => void;
  showToast: (text: string) => void;
  updateStatus?: Record<string, unknown> | null;
  onOpenUpdates?: () => void;
  onHelp?: () => void;
  onOpenVaultIdentity?: () => void;
  onOpenProfileSettings?: () => void;
  /** Applies the profile document a switch answered with. */
  onApplyProfile?: (profile: Record<string, unknown>) => void;
}

// The pop-ups' panels load when one is first opened, not with the header; a panel whose script
// cannot be fetched (the service gone a moment) is left out of its pop-up instead of replacing
// the page, and fetched again when the pop-up opens anew or the service answers again.
const panels = () => import("./AccountPanels");
const NotificationsPanel = lazyPart(() => panels().then((module) => module.NotificationsPanel));
const SignedInPanel = lazyPart(() => panels().then((module) => module.SignedInPanel));
const SignedOutPanel = lazyPart(() => panels().then((module) => module.SignedOutPanel));
const DataLocationCards = lazyPart(() => panels().then((module) => module.DataLocationCards));
const ProfileSwitcher = lazyPart(() => panels().then((module) => module.ProfileSwitcher));

export function AccountMenu(props: AccountMenuProps) {
  const { status, phone, onStatus, showToast } = props;
  const { tr, trf, lang } = useI18n();
  const [open, setOpen] = useState<"account" | "bell" | null>(null);
  // One account action at a time; its failure shows in the pop-up.
  const { busy, error, setError, run: attempt } = useBusyAction();
  const [switcher, setSwitcher] = useState(false);
  const [registry, setRegistry] = useState<Registry | null>(null);
  const [seen, setSeen] = useState(0);
  const { browsers, choice, setChoice } = useSignInBrowsers();
  const root = useRef<HTMLDivElement>(null);
  const user = status?.authenticated ? (status.user ?? {}) : null;
  // The picture is an outside address: not loaded in the local-only mode.
  const picture = pageImageSource(user?.picture);

  // The profile list as reloaded (on opening, after a sign-in or out) and as a switch or a
  // removal answers it: a reload asked before the last list shown and answering after it is
  // dropped, so a removed profile never comes back.
  const registryOrder = useAnswerOrder();
  const showRegistry = (next: Registry | null) => {
    registryOrder().show();
    setRegistry(next);
  };
  const reloadRegistry = useCallback(() => {
    if (!hasRoute("profiles_list")) return;
    const asked = registryOrder();
    void api
      .profilesList()
      .then((answer: Registry) => asked.show() && setRegistry(answer ?? null))
      .catch(() => {});
  }, [registryOrder]);
  useEffect(reloadRegistry, [reloadRegistry, status?.authenticated]);

  useDismiss(open !== null, root, () => setOpen(null));
  // A pop-up closed with the focus inside it (Escape, sign-out) gives the focus back to its
  // button instead of losing it to the page.
  const bellButton = useRef<HTMLButtonElement>(null);
  const accountButton = useRef<HTMLButtonElement>(null);
  const lastOpen = useRef<"account" | "bell" | null>(null);
  useEffect(() => {
    const closed = lastOpen.current;
    lastOpen.current = open;
    if (open !== null || closed === null) return;
    const focused = document.activeElement;
    if (focused !== null && focused !== document.body) return;
    (closed === "bell" ? bellButton : accountButton).current?.focus();
  }, [open]);

  const notifications = notificationList(registry?.drive_access_log, props.updateStatus);
  const badge = notificationBadge(notifications.count, seen);

  /** Every status the menu brings is handed to the frame and the profile list reloaded. */
  const handOn = (next: AuthStatus | null) => {
    onStatus(next);
    reloadRegistry();
  };

  const signIn = (loginHint = "") =>
    attempt(async () => {
      handOn(await startChosenSignIn(loginHint, choice, tr, showToast, setError));
    });

  const complete = (url: string) =>
    attempt(async () => handOn(await api.authQuendrialCompleteCallback({ body: { callback_url: url } })));
  const cancel = () => attempt(async () => handOn(await api.authQuendrialLoginCancel()));
  // The pending sign-in is cancelled (its failure does not matter), then a new one starts as
  // the sign-in button starts it (with "copy only", its address goes to the clipboard).
  const freshLogin = () =>
    attempt(async () => {
      await api.authQuendrialLoginCancel().catch(() => {});
      handOn(await startChosenSignIn("", choice, tr, showToast, setError));
    });

  const switchTo = (sub: string | null) =>
    attempt(async () => {
      const answer = await api.profilesSwitch({ body: { sub } });
      showRegistry(answer?.registry ?? null);
      if (answer?.profile) props.onApplyProfile?.(answer.profile);
      setSwitcher(false);
      const chosen =
        sub === null ? null : (answer?.registry?.profiles ?? []).find((p: RegistryProfile) => p.sub === sub);
      showToast(trf("Aktív profil: {0}", "Active profile: {0}", [profileName(chosen, tr)]));
    });
  const remove = (sub: string) => attempt(async () => showRegistry(await api.profilesRemove({ body: { sub } })));

  const signOut = () =>
    attempt(async () => {
      // The provider's session ends too: its sign-out page opens in the browser, as the sign-in did.
      const next = await api.authQuendrialLogout({ body: { revoke: true, browser_logout: true } });
      handOn(next);
      setOpen(null);
      showToast(tr("Kijelentkezve", "Signed out"));
    });

  const label = user
    ? user.name || user.preferred_username || user.email || IDENTITY_SERVICE_NAME
    : tr("Bejelentkezés", "Sign In");
  const toggle = (which: "account" | "bell") => {
    if (which === "bell" && open !== "bell") setSeen(notifications.count);
    setOpen(open === which ? null : which);
  };
  return (
    <div className="account-menu" ref={root}>
      <button
        ref={bellButton}
        type="button"
        className="icon-button account-bell"
        onClick={() => toggle("bell")}
        title={tr("Értesítések", "Notifications")}
        aria-expanded={open === "bell"}
        data-testid="account-bell"
      >
        <Bell size={16} />
        {badge && (
          <span className="account-badge" data-testid="account-bell-badge">
            {badge}
          </span>
        )}
      </button>
      <ToolButtons
        buttonClassName="icon-button"
        tools={[
          {
            title: tr("Súgó", "Help"),
            icon: <CircleHelp size={16} />,
            onClick: phone ? undefined : props.onHelp,
            testId: "help",
          },
        ]}
      />
      <button
        ref={accountButton}
        type="button"
        className="account-button"
        onClick={() => toggle("account")}
        title={IDENTITY_SERVICE_NAME}
        data-testid="account-button"
        data-signed-in={user ? "true" : "false"}
        aria-expanded={open === "account"}
      >
        {user ? (
          picture ? (
            <img src={picture} alt="" className="account-avatar" />
          ) : (
            <span className="account-initials">{accountInitials(user.name, user.email)}</span>
          )
        ) : (
          <UserRound size={16} />
        )}
        {user && <BadgeCheck size={12} className="account-verified" />}
        {!phone && <span className="account-label">{label}</span>}
      </button>
      {open === "bell" && (
        <Suspense fallback={null}>
          <NotificationsPanel
            list={notifications}
            onOpenUpdates={() => {
              setOpen(null);
              props.onOpenUpdates?.();
            }}
          />
        </Suspense>
      )}
      {open === "account" && (
        <Suspense fallback={null}>
          <div className="account-pop" role="dialog" aria-label={IDENTITY_SERVICE_NAME} data-testid="account-pop">
            {user ? (
              <SignedInPanel user={user} lang={lang} showToast={showToast} onNotifications={() => toggle("bell")} />
            ) : (
              <SignedOutPanel
                status={status}
                browsers={browsers}
                choice={choice}
                onChoice={setChoice}
                error={error}
                busy={busy}
                showToast={showToast}
                onSignIn={() => void signIn()}
                onComplete={(url) => void complete(url)}
                onCancel={() => void cancel()}
                onFreshLogin={() => void freshLogin()}
              />
            )}
            {user && error && (
              <div className="account-error" role="alert" data-testid="account-error">
                {error}
              </div>
            )}
            <DataLocationCards
              signedIn={Boolean(user)}
              onOpenVaultIdentity={() => {
                setOpen(null);
                props.onOpenVaultIdentity?.();
              }}
              onOpenProfileSettings={() => {
                setOpen(null);
                props.onOpenProfileSettings?.();
              }}
            />
            {switcher && (
              <ProfileSwitcher
                profiles={registry?.profiles ?? []}
                activeSub={registry?.active_sub ?? null}
                busy={busy}
                onSwitch={(sub) => void switchTo(sub)}
                onRemove={(sub) => void remove(sub)}
                onSignInAs={(email) => void signIn(email)}
              />
            )}
            <div className="account-footer">
              <button type="button" data-testid="account-switch" onClick={() => setSwitcher(!switcher)}>
                <Users size={14} /> {tr("Fiókváltás", "Switch Account")}
              </button>
              <button
                type="button"
                data-testid="account-sign-out"
                disabled={!user || busy}
                onClick={() => void signOut()}
              >
                <LogOut size={14} /> {tr("Kijelentkezés", "Sign Out")}
              </button>
            </div>
          </div>
        </Suspense>
      )}
    </div>
  );
}
