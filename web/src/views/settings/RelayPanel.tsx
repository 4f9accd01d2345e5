// The relay of the network mode in the network settings: how the running peer endpoints reach it
// (the network mode's answer carries it), and its credential set or removed: a TURN username and
// password, or a token (the shared secret of a relay that hands out time-limited credentials).
// The service keeps the credential as a secret and never sends it back, so the form starts empty
// and tells only whether one is stored, and of which kind.
import { useEffect, useState } from "react";
import { api } from "../../shell/api";
import { useI18n } from "../../i18n/I18nProvider";
import { errorText } from "../../components/error-text";
import { SubmitForm } from "../../components/SubmitForm";
import { LabelledTextInput } from "../../components/LabelledText";
import { relayStatusLine } from "../../helpers/relay-status";
import "../../helpers/service-text-tables/relay";
import { ActionOutcome } from "./ActionOutcome";

type CredentialKind = "password" | "token";
interface Stored {
  set?: boolean;
  kind?: CredentialKind | null;
}

function storedKind(answer: Stored): CredentialKind | false {
  if (answer?.set !== true) return false;
  return answer.kind === "token" ? "token" : "password";
}

export interface RelayPanelProps {
  /** The "relay" of the network mode's answer: null while no peer endpoint runs. */
  relay: unknown;
  /** Asks for the status again (after a change the engine binds anew). */
  onChanged?: () => void;
}

export function RelayPanel({ relay, onChanged }: RelayPanelProps) {
  const { tr } = useI18n();
  // What the service holds: a kind, nothing (false), or unknown (null) until it answered.
  const [stored, setStored] = useState<CredentialKind | false | null>(null);
  const [kind, setKind] = useState<CredentialKind>("password");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [token, setToken] = useState("");
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ message: string | null; error: string | null }>({
    message: null,
    error: null,
  });

  useEffect(() => {
    void api.networkRelayCredentialsGet().then(
      (answer: Stored) => setStored(storedKind(answer)),
      () => setStored(null),
    );
  }, []);

  const act = async (work: () => Promise<Stored>, done: string) => {
    setBusy(true);
    setOutcome({ message: null, error: null });
    try {
      const answer = await work();
      setStored(storedKind(answer));
      // The secrets are not kept in the page once the service holds them.
      setPassword("");
      setToken("");
      setOutcome({ message: done, error: null });
      onChanged?.();
    } catch (failure) {
      setOutcome({ message: null, error: errorText(failure) });
    } finally {
      setBusy(false);
    }
  };

  const ready = kind === "token" ? token !== "" : username !== "" && password !== "";
  const save = () =>
    void act(
      () => api.networkRelayCredentialsPut({ body: kind === "token" ? { token } : { username, password } }),
      tr("A közvetítő szerver hitelesítő adatai elmentve.", "The relay server's credentials are saved."),
    );
  const remove = () =>
    void act(
      () => api.networkRelayCredentialsDelete(),
      tr("A közvetítő szerver hitelesítő adatai törölve.", "The relay server's credentials are removed."),
    );

  const kinds: Array<[CredentialKind, string]> = [
    ["password", tr("Felhasználónév és jelszó", "Username and password")],
    ["token", tr("Token (megosztott titok)", "Token (shared secret)")],
  ];
  const line = relayStatusLine(relay, tr);
  return (
    <div className="settings-relay" data-testid="settings-relay">
      <h4>{tr("Közvetítő szerver (relay)", "Relay server")}</h4>
      {line ? (
        <p className={`settings-relay-state ${line.tone}`} data-testid="settings-relay-state" role="status">
          {line.text}
          {line.detail && (
            <>
              <br />
              <span className="settings-note" data-testid="settings-relay-reason">
                {line.detail}
              </span>
            </>
          )}
        </p>
      ) : (
        <p className="settings-note" data-testid="settings-relay-state">
          {tr(
            "Nem fut P2P végpont, így a közvetítő szerver állapota nem ismert.",
            "No peer-to-peer endpoint runs, so the relay server's state is not known.",
          )}
        </p>
      )}
      <p className="settings-note" data-testid="settings-relay-stored">
        {stored === "password"
          ? tr("Hitelesítő adatok: beállítva (felhasználónév és jelszó).", "Credentials: set (username and password).")
          : stored === "token"
            ? tr("Hitelesítő adatok: beállítva (token).", "Credentials: set (token).")
            : stored === false
              ? tr("Hitelesítő adatok: nincsenek beállítva.", "Credentials: not set.")
              : null}
      </p>
      <SubmitForm
        className="settings-form"
        testId="settings-relay-form"
        onSubmit={() => {
          if (!busy && ready) save();
        }}
      >
        <div className="settings-modes" role="radiogroup">
          {kinds.map(([id, label]) => (
            <label key={id} className={`settings-mode${kind === id ? " active" : ""}`}>
              <input
                type="radio"
                name="relay-credential-kind"
                data-testid={`settings-relay-kind-${id}`}
                checked={kind === id}
                onChange={() => setKind(id)}
              />
              {label}
            </label>
          ))}
        </div>
        {kind === "password" ? (
          <>
            <LabelledTextInput
              label={tr("Felhasználónév", "Username")}
              testId="settings-relay-username"
              value={username}
              autoComplete="off"
              onValue={setUsername}
            />
            <LabelledTextInput
              label={tr("Jelszó", "Password")}
              testId="settings-relay-password"
              type="password"
              value={password}
              autoComplete="new-password"
              onValue={setPassword}
            />
          </>
        ) : (
          <LabelledTextInput
            label={tr("Token", "Token")}
            testId="settings-relay-token"
            type="password"
            value={token}
            autoComplete="off"
            onValue={setToken}
          />
        )}
        <p className="settings-note">
          {tr(
            "A közvetítő szerver hitelesítő adatait a szolgáltatás csak számodra olvasható fájlban tárolja, soha nem küldi vissza, és nem kerül a címbe vagy a naplóba. A token egy időkorlátos hitelesítő adatokat kiadó közvetítő szerver megosztott titka (a coturn use-auth-secret beállítása).",
            "The service keeps the relay's credential in a file only you can read, never sends it back, and never puts it in an address or a log. A token is the shared secret of a relay that hands out time-limited credentials (coturn's use-auth-secret).",
          )}
        </p>
        <div className="settings-actions">
          <button type="submit" data-testid="settings-relay-save" disabled={busy || !ready}>
            {tr("Mentés", "Save")}
          </button>
          {stored !== false && stored !== null && (
            <button type="button" data-testid="settings-relay-remove" disabled={busy} onClick={remove}>
              {tr("Hitelesítő adatok törlése", "Remove credentials")}
            </button>
          )}
        </div>
      </SubmitForm>
      <ActionOutcome {...outcome} messageTestId="settings-relay-message" errorTestId="settings-relay-error" />
    </div>
  );
}
