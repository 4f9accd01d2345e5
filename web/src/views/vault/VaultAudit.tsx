// The vault's audit tab: the newest entries of the hash-chained audit log matching the action
// filter and the text (fetched on every change, no debounce), its head line, and the CSV and
// JSON export of up to 500 matching entries.
import { auditActionText } from "../../helpers/audit-actions";
import { ShieldCheck } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useAnswerOrder } from "../../components/answer-order";
import { useI18n } from "../../i18n/I18nProvider";
import { api, queryString } from "../../shell/api";
import { fetchText } from "../../shell/connection";
import { downloadBlob } from "../../helpers/saveFile";
import { formatDateTime } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import type { AuditChain } from "./vault-rules";
import { TextInput } from "../../components/TextInput";
import { Select } from "../../components/Select";

const kAuditActions = ["", "vault", "transfer", "file", "drive", "sync", "queue", "egress"];

export function VaultAudit(props: { onError: (text: string | null) => void }) {
  const { tr, trf, bcp47 } = useI18n();
  const { onError } = props;
  const [auditAction, setAuditAction] = useState("");
  const [auditText, setAuditText] = useState("");
  const [chain, setChain] = useState<AuditChain | null>(null);

  // Every keystroke asks again, and a shorter filter can take the service longer: only the
  // answer to the newest request is shown, so the list always matches the filter as typed.
  const askChain = useAnswerOrder();
  const loadChain = useCallback(async () => {
    const request = askChain();
    try {
      const answer = await api.vaultAuditChain({
        query: { limit: 120, action: auditAction || undefined, q: auditText.trim() || undefined },
      });
      if (request.newest()) setChain(answer);
    } catch (failure) {
      if (!request.newest()) return;
      // the chain shown was read before (maybe for another filter): its verdict and entries go,
      // so "Intact" never stands for a chain that could not be read
      setChain(null);
      onError(errorText(failure));
    }
  }, [askChain, auditAction, auditText, onError]);
  useEffect(() => {
    void loadChain();
  }, [loadChain]);

  const run = async (work: () => Promise<void>) => {
    onError(null);
    try {
      await work();
    } catch (failure) {
      onError(errorText(failure));
    }
  };

  const exportChain = (format: "csv" | "json") =>
    void run(async () => {
      const query = { limit: 500, action: auditAction || undefined, q: auditText.trim() || undefined };
      if (format === "csv") {
        // The CSV comes as text: fetched with the token header and downloaded as UTF-8 CSV.
        const csv = await fetchText(`/api/vault/audit-chain${queryString({ ...query, format: "csv" })}`);
        downloadBlob(new Blob([csv], { type: "text/csv;charset=utf-8" }), "quendrial-audit-chain.csv");
      } else {
        const answer = await api.vaultAuditChain({ query });
        downloadBlob(
          new Blob([JSON.stringify(answer, null, 2)], { type: "application/json;charset=utf-8" }),
          "quendrial-audit-chain.json",
        );
      }
    });

  return (
    <div className="st-form" data-testid="vv-audit">
      <div className="st-row">
        <Select
          testId="vv-audit-action"
          value={auditAction}
          onChange={setAuditAction}
          options={kAuditActions.map((value) => ({ value, label: value || tr("Mind", "All") }))}
        />
        <TextInput
          className="st-grow"
          testId="vv-audit-text"
          value={auditText}
          placeholder={tr("Szűrés", "Filter")}
          onValue={setAuditText}
        />
        <button type="button" onClick={() => void loadChain()}>
          {tr("Frissítés", "Refresh")}
        </button>
        <button type="button" data-testid="vv-export-csv" onClick={() => exportChain("csv")}>
          CSV
        </button>
        <button type="button" data-testid="vv-export-json" onClick={() => exportChain("json")}>
          JSON
        </button>
      </div>
      {chain && (
        <p
          data-testid="vv-chain-head"
          data-valid={String(chain.verify.valid)}
          className={chain.verify.valid === false ? "st-red" : "st-green"}
        >
          <ShieldCheck size={14} />{" "}
          {trf("BLAKE3 Auditlánc: {0} ({1} bejegyzés)", "BLAKE3 Audit Chain: {0} ({1} entries)", [
            chain.verify.valid ? tr("Ép", "Intact") : tr("Sérült", "Tampered"),
            chain.verify.total_entries,
          ])}{" "}
          · <span className="fc-mono">{(chain.verify.head_hash ?? "").slice(0, 20)}…</span>
        </p>
      )}
      <table className="fc-table" data-testid="vv-audit-entries">
        <tbody>
          {(chain?.entries ?? []).map((entry) => (
            <tr key={entry.id}>
              <td className="st-nowrap">#{entry.seq}</td>
              <td>{auditActionText(entry.action, tr)}</td>
              <td>{entry.actor}</td>
              <td className="st-nowrap">{formatDateTime(entry.ts_ms, bcp47)}</td>
              <td className="fc-mono">{entry.target}</td>
              <td className="fc-mono">{entry.entry_hash.slice(0, 12)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {chain && chain.entries.length === 0 && (
        <p className="fc-muted">
          {tr("Nincs a szűrőnek megfelelő audit bejegyzés.", "No audit entries matching the filter.")}
        </p>
      )}
    </div>
  );
}
