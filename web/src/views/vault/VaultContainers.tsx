// The vault's containers tab: a file sealed into a ".qvvault" container (the original removed
// after a verified seal when asked), and each sealed container decrypted into a folder, its
// BLAKE3 hash checked, or deleted. The typed fields belong to the view, so they outlast a tab change.
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { formatBytes } from "../../helpers/format";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";
import { Field } from "../../components/Field";
import type { ContainerFields } from "./useContainerFields";
import { decryptTarget } from "./vault-rules";

export interface Container {
  id: string;
  label: string;
  original_name: string;
  original_size: number;
  original_blake3: string;
  pq_key_id?: string;
}

export function VaultContainers({
  unlocked,
  containers,
  readFailed = false,
  fields,
  act,
  loadAll,
  setNotice,
  onUnlock,
}: {
  unlocked: boolean;
  containers: Container[];
  /** The containers could not be read: no "none yet" line. */
  readFailed?: boolean;
  fields: ContainerFields;
  /** Runs an action of the view, its failure shown as the view's error. */
  act: (action: () => Promise<void>) => Promise<void>;
  loadAll: () => Promise<void>;
  setNotice: (text: string | null) => void;
  onUnlock: () => void;
}) {
  const { tr, trf } = useI18n();
  const { sourcePath, setSourcePath, containerLabel, setContainerLabel, removeSource, setRemoveSource } = fields;
  const { decryptFolder, setDecryptFolder, busy: containerBusy, setBusy: setContainerBusy } = fields;
  // A sealing or decrypting run: the tab's buttons stay disabled until it is over, however it ends.
  const actBusy = (action: () => Promise<void>) => {
    setContainerBusy(true);
    void act(async () => {
      try {
        await action();
      } finally {
        setContainerBusy(false);
      }
    });
  };
  return (
    <div className="st-form" data-testid="vv-containers">
      {unlocked ? (
        <SubmitForm
          className="fc-card"
          onSubmit={() =>
            actBusy(async () => {
              const sealed = await api.vaultContainersSeal({
                body: {
                  source_path: sourcePath.trim(),
                  label: containerLabel.trim() || undefined,
                  remove_source: removeSource,
                },
              });
              setSourcePath("");
              setContainerLabel("");
              setNotice(trf("Konténer lezárva: {0}", "Sealed container: {0}", [sealed.label]));
              await loadAll();
            })
          }
        >
          <strong>{tr("Fájl lezárása .qvvault konténerbe", "Seal a file into a .qvvault container")}</strong>
          <TextInput
            testId="vv-seal-source"
            placeholder={tr("Forrásfájl útvonala", "Source file path")}
            value={sourcePath}
            onValue={setSourcePath}
          />
          <TextInput
            testId="vv-seal-label"
            placeholder={tr("Címke (nem kötelező)", "Label (optional)")}
            value={containerLabel}
            onValue={setContainerLabel}
          />
          <Checkbox
            checked={removeSource}
            onChange={setRemoveSource}
            label={tr("Eredeti törlése ellenőrzött lezárás után", "Delete the original after a verified seal")}
          />
          <button
            type="submit"
            className="primary"
            data-testid="vv-seal"
            disabled={!sourcePath.trim() || containerBusy}
          >
            {tr("Lezárás", "Seal")}
          </button>
        </SubmitForm>
      ) : (
        <div className="fc-card">
          <p className="fc-muted">
            {tr("A konténerekhez előbb oldd fel a trezort.", "Unlock the vault first to work with containers.")}
          </p>
          <button type="button" onClick={onUnlock}>
            {tr("Feloldás", "Unlock")}
          </button>
        </div>
      )}
      <Field label={tr("Dekódolás ide", "Decrypt into")}>
        <TextInput testId="vv-decrypt-folder" value={decryptFolder} placeholder="/home/…" onValue={setDecryptFolder} />
      </Field>
      {containers.map((container) => (
        <div key={container.id} className="fc-card st-row" data-testid="vv-container" data-id={container.id}>
          <div className="st-grow">
            <strong>{container.label}</strong>{" "}
            <span className="fc-muted">
              {formatBytes(container.original_size)} · {container.pq_key_id}
            </span>
            <div className="fc-muted fc-mono">
              {container.original_name} · {container.original_blake3.slice(0, 14)}…
            </div>
          </div>
          <button
            type="button"
            data-testid="vv-decrypt"
            disabled={!unlocked || containerBusy || !decryptFolder.trim()}
            onClick={() =>
              actBusy(async () => {
                const answer = await api.vaultContainersOpen(container.id, {
                  body: { dest_path: decryptTarget(decryptFolder, container.original_name) },
                });
                setNotice(trf("Dekódolva és BLAKE3 igazolva: {0}", "Decrypted & verified: {0}", [answer.dest_path]));
              })
            }
          >
            {tr("Dekódolás", "Decrypt")}
          </button>
          <button
            type="button"
            className="danger"
            disabled={containerBusy}
            onClick={() =>
              void api
                .vaultContainersDelete(container.id)
                .then(loadAll)
                .catch(() => {})
            }
          >
            {tr("Törlés", "Delete")}
          </button>
        </div>
      ))}
      {containers.length === 0 && !readFailed && (
        <p className="fc-muted">
          {tr("Még nincs lezárt .qvvault fájlkonténer.", "No sealed .qvvault file containers yet.")}
        </p>
      )}
    </div>
  );
}
