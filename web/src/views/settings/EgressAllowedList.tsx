// The egress audit's calls let out of the machine, beside the count of blocked ones: when, to
// which host, for what, and in which network mode (so the update check and the discovery
// publishing of the default mode can be seen), newest first.
import { useI18n } from "../../i18n/I18nProvider";
import { DataTable } from "../../components/DataTable";

export interface EgressAllowedEvent {
  timestamp_ms: number;
  service: string;
  target: string;
  mode: string;
}

export interface EgressAllowedListProps {
  total: number;
  recent: EgressAllowedEvent[];
}

export function EgressAllowedList({ total, recent }: EgressAllowedListProps) {
  const { tr, trf, lang } = useI18n();
  const newestFirst = [...recent].reverse();
  return (
    <details className="settings-egress-allowed" data-testid="settings-egress-allowed">
      <summary>{trf("Kiengedett külső hívások: {0}", "Outbound calls let out: {0}", [String(total)])}</summary>
      {newestFirst.length === 0 ? (
        <p>{tr("Még semmi sem ment ki a gépről.", "Nothing has left the machine yet.")}</p>
      ) : (
        <DataTable
          columns={[tr("Idő", "Time"), tr("Gép", "Host"), tr("Cél", "Purpose"), tr("Mód", "Mode")]}
          rows={newestFirst.map((event, index) => ({
            key: `${event.timestamp_ms}-${index}`,
            cells: [new Date(event.timestamp_ms).toLocaleString(lang), event.target, event.service, event.mode],
          }))}
        />
      )}
    </details>
  );
}
