import { X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import type { HeadToast } from "./chat-notifications";
import { pageImageSource } from "./network-mode";

/** The page-wide notice that the service refused the token: shown once, whatever failed. */
export function AuthFailureNotice({ message }: { message: string }) {
  const { tr } = useI18n();
  return (
    <div className="auth-failure" role="alert" data-testid="auth-failure">
      <strong>{message}</strong>
      <span>
        {tr(
          "A helyi szolgáltatás nem fogadta el a címben kapott tokent. Nyisd meg újra a szolgáltatás által kiírt címet.",
          "The local service refused the token this page was given. Open the address the service printed again.",
        )}
      </span>
    </div>
  );
}

export function SignInStrip({ onSignIn, onDismiss }: { onSignIn: () => void; onDismiss: () => void }) {
  const { t, tr } = useI18n();
  return (
    <div className="signin-strip" data-testid="signin-strip">
      <span>
        {tr(
          "Kösd össze a Quendrial ID fiókodat a közös szerkesztéshez, ticketekhez, szinkronhoz és a Zozuz felhőhöz!",
          "Connect your Quendrial ID to unlock collaborative editing, synced settings, tickets and cloud access!",
        )}
      </span>
      <button type="button" className="primary" onClick={onSignIn}>
        {t("auth.signin")}
      </button>
      <button type="button" className="icon-button" aria-label="×" onClick={onDismiss}>
        <X size={14} />
      </button>
    </div>
  );
}

/** The in-app head of an incoming chat message: opens the chat, or only hides itself. */
export function ChatHead({ head, onOpen, onDismiss }: { head: HeadToast; onOpen: () => void; onDismiss: () => void }) {
  // A sender's picture is an outside address: not loaded in the local-only mode.
  const avatar = pageImageSource(head.avatar);
  return (
    <div
      className="head-toast"
      role="button"
      tabIndex={0}
      data-testid="chat-head"
      onClick={onOpen}
      onKeyDown={(e) => {
        // the keys pressed on the close button press that button, which only hides the head
        if (e.target !== e.currentTarget) return;
        if (e.key === "Enter" || e.key === " ") onOpen();
      }}
    >
      <span className="head-avatar" style={{ background: head.color }}>
        {avatar ? <img src={avatar} alt="" /> : head.initials}
      </span>
      <span className="head-text">
        <strong>{head.title}</strong>
        <span>{head.text}</span>
      </span>
      <button
        type="button"
        className="icon-button"
        aria-label="×"
        onClick={(e) => {
          e.stopPropagation();
          onDismiss();
        }}
      >
        <X size={14} />
      </button>
    </div>
  );
}
