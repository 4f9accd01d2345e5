// The relay of the network mode in the network settings: how the running peer endpoints reach it
// (the network mode's answer carries it), and its credential (a TURN username and password) set
// or removed. The service keeps the credential as a secret and never sends it back, so the form
// starts empty and tells only whether one is stored.
import { useEffect, useState } from "react";
import { api } from "../../shell/api";
import { useI18n } from "../../i18n/I18nProvider";
import { errorText } from "../../components/error-text";
import { SubmitForm } from "../../components/SubmitForm";
import { LabelledTextInput } from "../../components/LabelledText";
import { relayStatusLine } from "../../helpers/relay-status";
import "../../helpers/service-text-tables/relay";
import { ActionOutcome } from "./ActionOutcome";

export interface RelayPanelProps {
  /** The "relay" of the network mode's answer: null while no peer endpoint runs. */
  relay: unknown;
  /** Asks for the status again (after a change the engine binds anew). */
  onChanged?: () => void;
}

export function RelayPanel({ relay, onChanged }: RelayPanelProps) {
  const { tr } = useI18n();
  const [stored, setStored] = useState<boolean | null>(null);
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ message: string | null; error: string | null }>({
    message: null,
    error: null,
  });

  useEffect(() => {
    void api.networkRelayCredentialsGet().then(
      (answer: { set?: boolean }) => setStored(answer?.set === true),
      () => setStored(null),
    );
  }, []);

  const act = async (work: () => Promise<{ set?: boolean }>, done: string) => {
    setBusy(true);
    setOutcome({ message: null, error: null });
    try {
      const answer = await work();
      setStored(answer?.set === true);
      setPassword("");
      setOutcome({ message: done, error: null });
      onChanged?.();
    } catch (failure) {
      setOutcome({ message: null, error: errorText(failure) });
    } finally {
      setBusy(false);
    }
  };

  const save = () =>
    void act(
      () => api.networkRelayCredentialsPut({ body: { username, password } }),
      tr("A közvetítő szerver hitelesítő adatai elmentve.", "The relay server's credentials are saved."),
    );
  const remove = () =>
    void act(
      () => api.networkRelayCredentialsDelete(),
      tr("A közvetítő szerver hitelesítő adatai törölve.", "The relay server's credentials are removed."),
    );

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
        {stored === true
          ? tr("Hitelesítő adatok: beállítva.", "Credentials: set.")
          : stored === false
            ? tr("Hitelesítő adatok: nincsenek beállítva.", "Credentials: not set.")
            : null}
      </p>
      <SubmitForm
        className="settings-form"
        testId="settings-relay-form"
        onSubmit={() => {
          if (!busy && username !== "" && password !== "") save();
        }}
      >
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
        <p className="settings-note">
          {tr(
            "A TURN felhasználónevet és jelszót a szolgáltatás csak számodra olvasható fájlban tárolja, soha nem küldi vissza, és nem kerül a címbe vagy a naplóba.",
            "The service keeps the TURN username and password in a file only you can read, never sends them back, and never puts them in an address or a log.",
          )}
        </p>
        <div className="settings-actions">
          <button type="submit" data-testid="settings-relay-save" disabled={busy || username === "" || password === ""}>
            {tr("Mentés", "Save")}
          </button>
          {stored === true && (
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
