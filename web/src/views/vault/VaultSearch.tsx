// The vault's search tab: one text searched across every catalogued volume, online or not, and
// each hit with its copy count, volumes and a button that opens its folder in the commander.
import { FolderOpen } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { formatBytes } from "../../helpers/format";
import type { AskedRequest } from "../../components/answer-order";
import { RowForm } from "./RowForm";
import { hitFolder } from "./vault-rules";

export interface Hit {
  volume_id: string;
  volume_label: string;
  is_online: boolean;
  name: string;
  rel_path: string;
  catalog_uri: string;
  local_uri?: string;
  size: number;
  copy_count: number;
  has_cloud?: boolean;
  copy_volumes?: string[];
}

const copyDot = (count: number) =>
  count >= 3 ? "fc-dot-green" : count === 2 ? "fc-dot-yellow" : count === 1 ? "fc-dot-red" : "fc-dot-grey";

export function VaultSearch({
  query,
  onQuery,
  hits,
  onHits,
  act,
  askSearch,
  onOpenLocation,
}: {
  query: string;
  onQuery: (text: string) => void;
  hits: readonly Hit[];
  onHits: (hits: Hit[]) => void;
  /** Runs an action of the view, its failure shown as the view's error. */
  act: (action: () => Promise<void>) => Promise<void>;
  /** The order of the searches, kept by the view: only the newest one's answer or failure shows. */
  askSearch: () => AskedRequest;
  onOpenLocation?: (uri: string) => void;
}) {
  const { tr, trf } = useI18n();
  const search = () => {
    const text = query.trim();
    // a search sent before this one that answers later is no longer the text asked for
    const request = askSearch();
    if (!text) {
      onHits([]);
      return;
    }
    void act(async () => {
      try {
        const found = (await api.catalogSearch({ query: { q: text, limit: 120 } })) ?? [];
        if (request.newest()) onHits(found);
      } catch (failure) {
        if (!request.newest()) return;
        // the hits shown were another text's: they go, so the list never reads as this one's
        onHits([]);
        throw failure;
      }
    });
  };
  return (
    <div className="st-form" data-testid="vv-search">
      <RowForm
        testId="vv-search-input"
        value={query}
        placeholder={tr("Fájlnév vagy útvonal", "File name or path")}
        onValue={onQuery}
        onSubmit={search}
      >
        <button type="submit" className="primary">
          {tr("Keresés", "Search")}
        </button>
      </RowForm>
      {hits.map((hit) => (
        <div key={`${hit.volume_id}:${hit.rel_path}`} className="fc-card" data-testid="vv-hit">
          <div className="st-row">
            <span className={`fc-dot ${copyDot(hit.copy_count)}`} data-testid="vv-hit-mark" />
            <strong>{hit.name}</strong>
            <span className="fc-badge">{hit.volume_label}</span>
            {!hit.is_online && <span className="fc-badge">offline</span>}
            {hit.has_cloud && <span className="fc-badge">{tr("felhő", "cloud")}</span>}
            <span className="st-grow" />
            {onOpenLocation && (
              <button type="button" data-testid="vv-hit-open" onClick={() => onOpenLocation(hitFolder(hit))}>
                <FolderOpen size={13} /> {tr("Mappa megnyitása", "Open folder")}
              </button>
            )}
          </div>
          <span className="fc-muted fc-mono">
            {hit.rel_path} · {formatBytes(hit.size)} · {trf("{0} példány", "{0} copies", [hit.copy_count])}
            {hit.copy_volumes?.length ? ` · ${hit.copy_volumes.join(", ")}` : ""}
          </span>
          <span className="fc-muted">{hitFolder(hit)}</span>
        </div>
      ))}
    </div>
  );
}
