// The main window's terms gate: whether the current terms are accepted (the stored acceptance,
// the profile document's or the service's record), and the acceptance itself, optionally
// starting in the local-only network mode. A pop-out never shows the gate.
import { useCallback, useRef, useState } from "react";
import { api, hasRoute } from "./api";
import { APP_VERSION } from "./build-settings";
import { readNetworkMode, storeNetworkMode } from "./network-mode";
import { adoptProfileDocument, currentProfileDocument } from "./profile-document";
import { storeAcceptance, storedAcceptance, TERMS_VERSION, type TermsRecord } from "./terms";

export interface TermsGateInputs {
  main: boolean;
  /** The interface language: the acceptance's locale. */
  lang: string;
  /** The service's version from the last update status, when one has arrived. */
  serviceVersion: string | null;
  /** Told once the terms are accepted. */
  onAccepted: () => void;
}

export function useTermsGate({ main, lang, serviceVersion, onAccepted }: TermsGateInputs) {
  const [termsAccepted, setTermsAccepted] = useState(() => !main || storedAcceptance());
  const accepted = useRef(termsAccepted);
  accepted.current = termsAccepted;

  /** A record of the current terms found elsewhere (the profile document, the service) closes
   *  the gate and is kept. */
  const acceptRecord = useCallback((record: TermsRecord | null) => {
    if (!record || accepted.current) return;
    storeAcceptance(record);
    setTermsAccepted(true);
  }, []);

  const acceptTerms = useCallback(
    async (startOffline: boolean) => {
      // Whether the service refused to keep the local-only mode the user chose.
      let offlineRefused = false;
      if (startOffline) {
        if (hasRoute("network_sovereignty_put")) {
          offlineRefused = await api.networkSovereigntyPut({ body: { mode: "local_only" } }).then(
            () => false,
            () => true,
          );
        }
        storeNetworkMode({ ...readNetworkMode(), mode: "local_only" });
      }
      let record: TermsRecord | null = null;
      // The service's acceptance lets it reach out: it is not told while it is still online
      // against the user's choice (it learns at a later acceptance, as after a failed call).
      if (hasRoute("terms_accept") && !offlineRefused) {
        try {
          const answer = await api.termsAccept({ body: { terms_version: TERMS_VERSION, locale: lang } });
          record = answer?.record ?? null;
        } catch {
          record = null; // the page's own record below; the service learns at a later acceptance
        }
      }
      const kept = record ?? {
        terms_version: TERMS_VERSION,
        accepted_at_ms: Date.now(),
        locale: lang,
        app_version: serviceVersion ?? APP_VERSION,
      };
      storeAcceptance(kept);
      // The loaded profile document carries the acceptance from now on.
      const document = currentProfileDocument();
      if (document) adoptProfileDocument({ ...document, terms_acceptance: kept });
      setTermsAccepted(true);
      onAccepted();
    },
    [lang, serviceVersion, onAccepted],
  );

  return { termsAccepted, acceptRecord, acceptTerms };
}
