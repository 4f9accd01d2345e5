import { useEffect, useRef, useState } from "react";
import { LogIn, LogOut, UserRound } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { accountHandle, accountInitials, startSignIn, type AuthStatus } from "./account";
import { api, hasRoute } from "./api";
import { IDENTITY_SERVICE_NAME } from "./build-settings";
import { readLocal } from "./storage";

export interface AccountMenuProps {
  status: AuthStatus | null;
  phone: boolean;
  onStatus: (status: AuthStatus | null) => void;
  showToast: (text: string) => void;
}

export function AccountMenu({ status, phone, onStatus, showToast }: AccountMenuProps) {
  const { tr } = useI18n();
  const [open, setOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const user = status?.authenticated ? (status.user ?? {}) : null;

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) =>
      root.current && !root.current.contains(event.target as Node) && setOpen(false);
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const signIn = async () => {
    setError(null);
    if (!hasRoute("auth_quendrial_login")) {
      setError(tr("A bejelentkezés még nem érhető el ebben a kiadásban.", "Sign-in is not built in this release yet."));
      return;
    }
    try {
      const result = await startSignIn("", readLocal("quendrial_auth_browser") || "default");
      if (!result.opened && typeof result.start.browser_warning === "string") setError(result.start.browser_warning);
      onStatus(result.status);
    } catch (failure) {
      setError(String((failure as Error).message));
    }
  };

  const signOut = async () => {
    try {
      const next = await api.authQuendrialLogout({ body: { revoke: true, browser_logout: false } });
      onStatus(next);
      setOpen(false);
      showToast(tr("Kijelentkezve", "Signed out"));
    } catch (failure) {
      setError(String((failure as Error).message));
    }
  };

  const label = user
    ? user.name || user.preferred_username || user.email || IDENTITY_SERVICE_NAME
    : tr("Bejelentkezés", "Sign In");
  return (
    <div className="account-menu" ref={root}>
      <button
        type="button"
        className="account-button"
        onClick={() => setOpen(!open)}
        title={IDENTITY_SERVICE_NAME}
        data-testid="account-button"
        aria-expanded={open}
      >
        {user ? (
          user.picture ? (
            <img src={user.picture} alt="" className="account-avatar" />
          ) : (
            <span className="account-initials">{accountInitials(user.name, user.email)}</span>
          )
        ) : (
          <UserRound size={16} />
        )}
        {!phone && <span>{label}</span>}
      </button>
      {open && (
        <div className="account-pop" role="dialog" aria-label={IDENTITY_SERVICE_NAME}>
          {user ? (
            <>
              <strong>{user.name || user.email}</strong>
              {user.email && <span className="muted">{user.email}</span>}
              {accountHandle(user.preferred_username, user.email) && (
                <span className="muted">{accountHandle(user.preferred_username, user.email)}</span>
              )}
              <button type="button" onClick={signOut}>
                <LogOut size={14} /> {tr("Kijelentkezés", "Sign Out")}
              </button>
            </>
          ) : (
            <>
              <span>{tr("Kösd össze a Quendrial ID fiókodat.", "Connect your Quendrial ID account.")}</span>
              <button type="button" className="primary" onClick={signIn}>
                <LogIn size={14} /> {tr("Belépés Quendrial ID-vel", "Sign in with Quendrial ID")}
              </button>
            </>
          )}
          {(error || status?.last_error) && (
            <div className="account-error" role="alert">
              {error || status?.last_error}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
