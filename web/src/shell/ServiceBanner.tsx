// Says that the local service cannot be reached while that is so, and keeps asking it until it
// answers; the views reload what they show through `onReachability` when it is back.
import { useEffect, useState } from "react";
import { WifiOff } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { onReachability, request, serviceReachable } from "./connection";

const kRetryMs = 2000;

export function ServiceBanner() {
  const { tr } = useI18n();
  const [down, setDown] = useState(() => !serviceReachable());
  useEffect(() => onReachability((reachable) => setDown(!reachable)), []);
  useEffect(() => {
    if (!down) return;
    const timer = setInterval(() => void request("/api/health").catch(() => {}), kRetryMs);
    return () => clearInterval(timer);
  }, [down]);
  if (!down) return null;
  return (
    <div className="service-banner" role="alert" data-testid="service-unreachable">
      <WifiOff size={15} aria-hidden="true" />
      <strong>{tr("A helyi szolgáltatás nem érhető el.", "The local service cannot be reached.")}</strong>
      <span>
        {tr(
          "Amit látsz, a legutóbbi állapot. Újrapróbálás folyamatosan…",
          "What you see is the last known state. Retrying…",
        )}
      </span>
    </div>
  );
}
