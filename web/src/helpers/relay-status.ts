// The relay of the network mode as the service's running peer endpoints reach it (the "relay" of
// the sync dashboard and of the network mode's answer), worded for the user: the network view and
// the sync view say the same. Direct connections do not need the relay, so a relay that cannot be
// reached is a warning, never an error of the connection itself.
import { trfFrom } from "../i18n/translate";

export type RelayState = "none" | "connecting" | "connected" | "unreachable";

export interface RelayStatus {
  state: RelayState;
  url: string;
  relayed_address?: string | null;
  error?: string | null;
  reason?: string | null;
}

export interface RelayLine {
  tone: "ok" | "warn" | "muted";
  text: string;
  /** Why the relay cannot be reached, in the endpoint's own words. */
  detail: string | null;
}

function isRelayStatus(value: unknown): value is RelayStatus {
  return !!value && typeof value === "object" && typeof (value as RelayStatus).state === "string";
}

/** The line that tells the relay's state; null when no endpoint runs to ask. */
export function relayStatusLine(relay: unknown, tr: (hu: string, en: string) => string): RelayLine | null {
  if (!isRelayStatus(relay)) return null;
  const trf = trfFrom(tr);
  switch (relay.state) {
    case "connected":
      return {
        tone: "ok",
        text: relay.relayed_address
          ? trf(
              "A közvetítő szerver (relay) elérhető, továbbított cím: {0}",
              "The relay server is reached; relayed address: {0}",
              [relay.relayed_address],
            )
          : tr("A közvetítő szerver (relay) elérhető.", "The relay server is reached."),
        detail: null,
      };
    case "connecting":
      return {
        tone: "muted",
        text: tr("Kapcsolódás a közvetítő szerverhez (relay)…", "Connecting to the relay server…"),
        detail: null,
      };
    case "unreachable":
      return {
        tone: "warn",
        text: tr(
          "A közvetítő szerver (relay) nem érhető el, a közvetlen kapcsolatok működnek tovább.",
          "The relay server cannot be reached; direct connections keep working.",
        ),
        detail: relay.reason ? trf("Ok: {0}", "Reason: {0}", [relay.reason]) : null,
      };
    default:
      return {
        tone: "muted",
        text: tr("Ebben a hálózati módban nincs közvetítő szerver (relay).", "This network mode uses no relay server."),
        detail: null,
      };
  }
}
