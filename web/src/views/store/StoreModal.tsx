// The full marketplace dialog: the registry's items and the built-in catalogue, filtered by kind
// and query; installs into the active workspace, creates workspaces from templates and registry
// items, and exports the active workspace as a marketplace bundle.
import { TextInput } from "../../components/TextInput";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import { Download, ExternalLink, Globe, RefreshCw, SquareArrowOutUpRight } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { InstallToggleButton } from "./InstallToggleButton";
import { Modal } from "../../components/Modal";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { openAppWindow, openExternal } from "../../shell/bridge/commands";
import { downloadText } from "../../helpers/saveFile";
import {
  activeWorkspaceOf,
  builtInMatches,
  bundleFileName,
  isInstalled,
  loadRegistry,
  registryMatches,
  registryWebEntry,
  storeCatalog,
  storeEditionAllows,
  type Manifest,
  type StoreItem,
} from "./store-catalog";
import type { MarketActions } from "./market-actions";
import "../../components/status-banner.css";
import "./store.css";
import "./store-card.css";
import { errorText } from "../../components/error-text";

export { STORE_CATALOG } from "./store-catalog";

const kKinds = ["all", "app", "widget", "workspace", "datasource", "webshop", "model", "database"] as const;

export interface StoreModalProps extends MarketActions {
  storeEdition?: boolean;
  onClose: () => void;
}

function trustLabel(tier: string): string {
  return tier === "core_certified" ? "Core Certified" : tier === "verified_partner" ? "Verified Partner" : "Community";
}

export default function StoreModal(props: StoreModalProps) {
  const { tr, trf, isHu } = useI18n();
  const [page, setPage] = useState<"catalog" | "standard">("catalog");
  const [kind, setKind] = useState<string>("all");
  const [query, setQuery] = useState("");
  const [registry, setRegistry] = useState<Manifest[]>([]);
  const [live, setLive] = useState(false);
  // One workspace is created at a time: every create button is off while one runs, so a double
  // click (or a click on another card meanwhile) creates nothing more.
  const installing = useBusyAction();
  // The opening's read and each forced refresh: only the newest one's answer is shown.
  const registryOrder = useAnswerOrder();
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const catalog = useMemo(() => storeCatalog(isHu), [isHu]);
  const workspace = activeWorkspaceOf(props.workspaces, props.activeWorkspaceId);

  const refresh = useCallback(
    (force: boolean) => {
      const asked = registryOrder();
      void loadRegistry({ force }).then((answer) => {
        if (!asked.newest()) return;
        if (answer.items.length > 0) setRegistry(answer.items);
        setLive(answer.source === "live");
      });
    },
    [registryOrder],
  );

  // the registry is read once when the dialog opens
  useEffect(() => refresh(false), [refresh]);

  const builtIns = catalog.filter((item) => builtInMatches(item, kind, query));
  const items = registry.filter(
    (m) => storeEditionAllows(m, Boolean(props.storeEdition)) && registryMatches(m, kind, query),
  );
  const descriptionOf = (m: Manifest) =>
    (isHu ? m.descriptionHu || m.descriptionEn : m.descriptionEn || m.descriptionHu) || m.id;

  const installTemplate = (item: StoreItem) =>
    installing.run(async () => {
      const error = await props.onInstallTemplate(item);
      const name = isHu ? item.nameHu : item.nameEn;
      setMessage(
        error === null
          ? {
              ok: true,
              text: trf(
                "„{0}” munkatér sablon telepítve és aktiválva!",
                'Workspace template "{0}" installed and activated!',
                [name],
              ),
            }
          : { ok: false, text: trf("Sablon hiba: {0}", "Template error: {0}", [error]) },
      );
    });
  const installRegistryWorkspace = (item: Manifest) =>
    installing.run(async () => {
      const ok = await props.onInstallRegistryWorkspace(item);
      // A failure is not worded here, but an older outcome's message does not stay as if it
      // were this one's.
      setMessage(
        ok ? { ok: true, text: trf("„{0}” munkatér létrehozva!", 'Workspace "{0}" created!', [item.name]) } : null,
      );
    });
  const exportBundle = async () => {
    if (!workspace) return;
    try {
      const bundle = await props.onExportWorkspace(workspace.id);
      downloadText(bundleFileName(workspace.name ?? ""), JSON.stringify(bundle, null, 2), "application/json");
      setMessage({
        ok: true,
        text: trf(
          "„{0}” exportálva Marketplace csomagként (jogosultságokkal és védett adatforrás-deklarációkkal)!",
          '"{0}" exported as Marketplace bundle (with permissions and protected data source declarations)!',
          [workspace.name ?? workspace.id],
        ),
      });
    } catch (error) {
      setMessage({
        ok: false,
        text: trf("Export hiba: {0}", "Export error: {0}", [errorText(error)]),
      });
    }
  };
  const openWeb = (item: Manifest) => {
    const web = registryWebEntry(item);
    if (!web) return;
    props.onOpenWebApp(web.entry, web.mode);
    props.onClose();
  };

  return (
    <Modal
      look="page"
      className="store-modal"
      testId="store-modal"
      title="Marketplace"
      // A workspace being made keeps the dialog open until its answer is in (Escape too).
      busy={installing.busy}
      onEscape={() => !installing.busy && props.onClose()}
      actions={
        <>
          <button type="button" className="store-refresh" onClick={() => refresh(true)} data-testid="store-refresh">
            <RefreshCw size={13} /> {live ? tr("Élő Registry", "Live Registry") : tr("Registry frissítés", "Refresh")}
          </button>
          {workspace && (
            <button
              type="button"
              className="store-refresh"
              onClick={() => void exportBundle()}
              data-testid="store-export"
            >
              <Download size={13} /> {tr("Munkatér exportálása", "Export workspace")}
            </button>
          )}
        </>
      }
      closeLabel={tr("Bezárás", "Close")}
      onClose={props.onClose}
    >
      <div className="store-pages">
        <ChoiceButtons
          choices={[
            { id: "catalog" as const, label: tr("Katalógus", "Catalogue"), testId: "store-page-catalog" },
            {
              id: "standard" as const,
              label: tr("Marketplace minőségi szabvány", "Marketplace quality standard"),
              testId: "store-page-standard",
            },
          ]}
          value={page}
          onChange={setPage}
          className="store-kind"
          chosenClass="active"
          role="tab"
        />
      </div>
      {message && (
        <p className={`status-banner store-message ${message.ok ? "ok" : "err"}`} data-testid="store-message">
          {message.text}
        </p>
      )}
      {page === "catalog" ? (
        <>
          <div className="store-filters">
            <TextInput
              value={query}
              onValue={setQuery}
              placeholder={tr("Keresés a Marketplace-ben…", "Search the marketplace…")}
              testId="store-search"
            />
            <ChoiceButtons
              choices={kKinds.map((k) => ({ id: k, label: k }))}
              value={kind}
              onChange={setKind}
              className="store-kind"
              chosenClass="active"
            />
          </div>
          <div className="store-grid">
            {items.length > 0 && <h3 className="store-heading">Registry ({items.length})</h3>}
            {items.map((item) => {
              const installed = isInstalled(item, workspace, false);
              return (
                <article
                  key={`r-${item.id}`}
                  className="store-card"
                  data-testid="store-registry-card"
                  data-id={item.id}
                >
                  <div className="store-badges">
                    <span>{item.kind}</span>
                    <span>Registry</span>
                    <span>v{item.version}</span>
                  </div>
                  <strong>{item.name}</strong>
                  <p>{descriptionOf(item)}</p>
                  <div className="store-perms">
                    {(item.permissions ?? []).map((p) => (
                      <code key={p}>{p}</code>
                    ))}
                  </div>
                  <div className="store-actions">
                    {item.repoUrl && (
                      <button type="button" className="icon-button" onClick={() => openExternal(item.repoUrl!)}>
                        <ExternalLink size={13} />
                      </button>
                    )}
                    {item.entryUrl && (
                      <button type="button" onClick={() => openWeb(item)} data-testid="store-open-web">
                        <Globe size={13} /> Web
                      </button>
                    )}
                    {item.kind === "workspace" ? (
                      <button
                        type="button"
                        disabled={installing.busy}
                        onClick={() => void installRegistryWorkspace(item)}
                      >
                        {tr("Munkatér létrehozása", "Create Workspace")}
                      </button>
                    ) : (
                      <InstallToggleButton item={item} installed={installed} market={props} testId="store-install" />
                    )}
                  </div>
                </article>
              );
            })}
            <h3 className="store-heading">{tr("Beépített katalógus", "Built-in catalogue")}</h3>
            {builtIns.map((item) => {
              const installed = isInstalled(item, workspace, true);
              const name = isHu ? item.nameHu : item.nameEn;
              return (
                <article key={item.id} className="store-card" data-testid="store-card" data-id={item.id}>
                  <div className="store-badges">
                    <span>{item.kind}</span>
                    <span className={`trust-${item.trustTier}`}>{trustLabel(item.trustTier)}</span>
                    {item.onDemand && <span>{tr("Igény szerint", "On demand")}</span>}
                    <span>v{item.version}</span>
                  </div>
                  <strong>{name}</strong>
                  <p>{tr(item.descHu, item.descEn)}</p>
                  <div className="store-perms">
                    {item.permissions.map((p) => (
                      <code key={p}>{p}</code>
                    ))}
                  </div>
                  <div className="store-actions">
                    <button type="button" className="icon-button" onClick={() => openExternal(item.repoUrl)}>
                      <ExternalLink size={13} />
                    </button>
                    {installed && item.popoutAppId && (
                      <button
                        type="button"
                        className="icon-button"
                        onClick={() => void openAppWindow(item.popoutAppId!, name).catch(() => {})}
                      >
                        <SquareArrowOutUpRight size={13} />
                      </button>
                    )}
                    {item.kind === "workspace" ? (
                      <button
                        type="button"
                        className="primary"
                        disabled={installing.busy}
                        onClick={() => void installTemplate(item)}
                        data-testid="store-template"
                      >
                        {tr("Sablon létrehozása", "Create from Template")}
                      </button>
                    ) : item.kind === "app" || item.kind === "widget" ? (
                      <InstallToggleButton item={item} installed={installed} market={props} />
                    ) : (
                      <button
                        type="button"
                        onClick={() =>
                          setMessage({
                            ok: true,
                            text: trf(
                              "„{0}” hozzáadható a Beállítások → Munkaterek → Védett Adatforrások fülön.",
                              '"{0}" can be attached under Settings → Workspaces → Protected Data Sources.',
                              [name],
                            ),
                          })
                        }
                      >
                        {tr("Csatolás", "Attach")}
                      </button>
                    )}
                  </div>
                </article>
              );
            })}
          </div>
        </>
      ) : (
        <div className="store-standard" data-testid="store-standard">
          <p>
            {tr(
              "Öt kapu: manifest séma és szemantikus verzió; BLAKE3 és Ed25519 aláírás-ellenőrzés; legkisebb jogosultságú sandbox; asztali, mobil (390×844) és offline tesztek; statikus adatkiszivárgás-audit. Megbízhatósági szintek: Core Certified, Verified Partner, Community. Adatforrás-garanciák: prevent_raw_export, ai_inference_only, encrypted_at_rest, watermark_queries, audit_reads; a restricted_app szerep egy-két appra és widgetre korlátoz. Manifest: quendrial-plugin.json; docs/MARKETPLACE_STANDARD.md, docs/MARKETPLACE_MANIFEST_SCHEMA.json. Az oldal ezeket nem kényszeríti ki.",
              "Five gates: manifest schema and semantic versioning; BLAKE3 and Ed25519 signature verification; least-privilege sandbox; desktop, mobile (390×844) and offline tests; a static anti-exfiltration audit. Trust tiers: Core Certified, Verified Partner, Community. Data-source guarantees: prevent_raw_export, ai_inference_only, encrypted_at_rest, watermark_queries, audit_reads; the restricted_app role limits a collaborator to one or two apps and widgets. Manifest: quendrial-plugin.json; docs/MARKETPLACE_STANDARD.md, docs/MARKETPLACE_MANIFEST_SCHEMA.json. The page enforces none of this.",
            )}
          </p>
        </div>
      )}
    </Modal>
  );
}
