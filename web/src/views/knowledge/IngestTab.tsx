// The ingest tab: a folder or picked files and folders (indexed here, or split into a job-queue
// job run on the user's own machines), the application's own records, and a pasted document.
import { FolderInput, Network } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { isEnterToSend } from "../../helpers/keyboard";
import { useKeptState } from "../../helpers/kept-state";
import { Checkbox } from "../../components/Checkbox";
import { PathInput } from "../../components/PathInput";
import { useToastedAction } from "../../components/useToastedAction";
import { Select } from "../../components/Select";
import { stateOptions } from "../../components/select-options";
import { TabStrip } from "../../components/TabStrip";
import { TextArea, TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { serviceText } from "../../helpers/service-texts";
import { usePicker } from "../picker/usePicker";
import { ingestErrors, ingestTargets, SENSITIVITIES, type BrainDoc } from "./knowledge-rules";
import type { QueueJobDto } from "../../generated/records";

type IngestWay = "folder" | "manual" | "sources";
/** The levels a pasted document can be stored with. */
const kPastedLevels = ["internal", "confidential", "restricted"] as const;

type QueueJobState = Pick<QueueJobDto, "id" | "status" | "completed_shards" | "total_shards">;

// The queue job runs in the background: it is followed until it ends or two minutes pass.
const kQueueFollowMs = 120_000;
const kQueuePollMs = 800;

export interface IngestTabProps {
  /** The folder form's path (kept by the view: crawler rules of kind folder fall back to it). */
  folder: string;
  setFolder: (path: string) => void;
  toast: (text: string) => void;
  /** A finished ingest with its summary: the view reloads and returns to the search tab. */
  onIngested: (summary: string) => Promise<void>;
  /** Offered by the frame: opens the job-queue module. */
  onOpenQueue?: () => void;
}

export function IngestTab({ folder, setFolder, toast, onIngested, onOpenQueue }: IngestTabProps) {
  const { tr, trf } = useI18n();
  // What was typed or chosen here is there again after a visit to another module.
  const [way, setWay] = useKeptState<IngestWay>("ysmerwood.ingest.way", "folder");
  const [picked, setPicked] = useKeptState<string[]>("ysmerwood.ingest.picked", []);
  const { picker, pickMany } = usePicker();
  const [ingestSensitivity, setIngestSensitivity] = useKeptState("ysmerwood.ingest.ingestSensitivity", "internal");
  const [manualTitle, setManualTitle] = useKeptState("ysmerwood.ingest.manualTitle", "");
  const [manualText, setManualText] = useKeptState("ysmerwood.ingest.manualText", "");
  const [manualKind, setManualKind] = useKeptState("ysmerwood.ingest.manualKind", "contract");
  const [manualSensitivity, setManualSensitivity] = useKeptState("ysmerwood.ingest.manualSensitivity", "confidential");
  const [sources, setSources] = useState({
    include_notes: true,
    include_talk: true,
    include_connect: true,
    include_drives: true,
    include_cloud: true,
  });
  const ingesting = useToastedAction(toast);
  const queueing = useToastedAction(toast);
  const busy = ingesting.busy;
  const queueBusy = queueing.busy;

  const ingest = async () => {
    // A pasted document needs both its title and its text.
    if (way === "manual" && (!manualTitle.trim() || !manualText.trim())) return;
    await ingesting.run(async () => {
      let summary = "";
      if (way === "folder") {
        const targets = ingestTargets(picked, folder);
        if (!targets) return;
        const answer = (await api.brainIngestFolder({
          body: { ...targets, sensitivity: ingestSensitivity },
        })) as { ingested: number; pii_tokens: number; secrets_redacted: number; errors?: string[] };
        // A path the service could not read is listed among the answer's errors: with nothing
        // indexed that is a failure (the form stays for another try), else it follows the summary.
        const errors = ingestErrors(answer, (text) => serviceText(text, tr));
        if (errors && answer.ingested === 0) throw new Error(errors);
        summary = trf(
          "{0} fájl indexelve (PII token: {1}, kitakart titok: {2})",
          "Indexed {0} files ({1} PII tokens, {2} secrets redacted)",
          [answer.ingested, answer.pii_tokens, answer.secrets_redacted],
        );
        if (errors) summary = `${summary} · ${errors}`;
      } else if (way === "manual") {
        const answer = (await api.brainIngestManual({
          body: {
            source_kind: manualKind,
            title: manualTitle.trim(),
            raw_markdown: manualText.trim(),
            sensitivity: manualSensitivity,
          },
        })) as { doc: BrainDoc };
        summary = trf(
          "Markdown anonimizálva: {0} PII token, {1} titok eltávolítva",
          "Markdown anonymized: {0} PII tokens, {1} secrets stripped",
          [answer.doc.pii_tokens_count, answer.doc.secrets_redacted_count],
        );
        // Cleared, so that a second click does not store the same document again.
        setManualTitle("");
        setManualText("");
      } else {
        const answer = (await api.brainIngestSources({ body: { ...sources, sensitivity: "internal" } })) as {
          ingested: number;
          pii_tokens: number;
        };
        summary = trf(
          "{0} forrás elem beépítve a Vault agyba ({1} PII token)",
          "Ingested {0} source records into Vault Brain ({1} PII tokens)",
          [answer.ingested, answer.pii_tokens],
        );
      }
      await onIngested(summary);
    });
  };

  // Enter in the folder's or the pasted document's one-line field ingests, as the main button does.
  const ingestOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (isEnterToSend(event) && !queueBusy) void ingest();
  };

  const ingestThroughQueue = async () => {
    const targets = ingestTargets(picked, folder);
    if (!targets) {
      toast(tr("Add meg a forrás mappát a Jorrimund indításához.", "Enter a folder path first."));
      return;
    }
    await queueing.run(async () => {
      const answer = (await api.brainIngestQueue({
        body: {
          ...targets,
          distribution_mode: "own_machines",
          sensitivity: ingestSensitivity,
          execute_now: true,
        },
      })) as { job: QueueJobState };
      let job = answer.job;
      const deadline = Date.now() + kQueueFollowMs;
      while (job.status !== "completed" && job.status !== "failed" && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, kQueuePollMs));
        const jobs = await api.queueJobsList();
        job = jobs.find((listed) => listed.id === job.id) ?? job;
      }
      const shards = [job.completed_shards, job.total_shards];
      // Only a completed job is the success the search tab follows; a failed one is told as a
      // failure, and one still running when the view stops following it says where it goes on.
      if (job.status === "failed") {
        throw new Error(
          trf(
            "Jorrimund elosztott indexelés sikertelen ({0}/{1} szelet).",
            "Jorrimund distributed indexing failed ({0}/{1} shards).",
            shards,
          ),
        );
      }
      if (job.status !== "completed") {
        toast(
          trf(
            "A Jorrimund feladat még fut a feladatsorban ({0}/{1} szelet).",
            "The Jorrimund job is still running in the job queue ({0}/{1} shards).",
            shards,
          ),
        );
        return;
      }
      await onIngested(
        trf(
          "Jorrimund elosztott indexelés lefutott ({0}/{1} szelet).",
          "Jorrimund distributed indexing completed ({0}/{1} shards).",
          shards,
        ),
      );
    });
  };

  // The level the ingest stores with: the folder form's, or the pasted document's.
  const level =
    way === "folder"
      ? {
          testId: "kb-ingest-sensitivity",
          value: ingestSensitivity,
          onChange: setIngestSensitivity,
          levels: SENSITIVITIES,
        }
      : way === "manual"
        ? {
            testId: "kb-manual-sensitivity",
            value: manualSensitivity,
            onChange: setManualSensitivity,
            levels: kPastedLevels,
          }
        : null;

  return (
    <>
      <div className="kb-panel">
        <TabStrip
          className="pj-tabs"
          value={way}
          onChange={setWay}
          tabs={(
            [
              ["folder", tr("Mappa", "Folder")],
              ["manual", tr("Kézi Markdown", "Manual Markdown")],
              ["sources", tr("Alkalmazás-források", "Application sources")],
            ] as Array<[IngestWay, string]>
          ).map(([id, label]) => ({ id, label, testId: `kb-way-${id}` }))}
        />
        {way === "folder" && (
          <div className="pj-row">
            <PathInput
              testId="kb-folder"
              placeholder={tr("Mappa útvonala", "Folder path")}
              value={folder}
              onValue={setFolder}
              onKeyDown={ingestOnEnter}
              pickTestId="kb-pick"
              pickLabel={tr("Tallózás", "Browse")}
              onPick={() =>
                void pickMany(
                  folder.trim() || "local:///",
                  tr("Fájlok vagy mappák kiválasztása", "Choose files or folders"),
                ).then((chosen) => chosen.length > 0 && setPicked(chosen))
              }
            />
          </div>
        )}
        {way === "folder" && picked.length > 0 && (
          <div className="pj-row kb-chips" data-testid="kb-picked">
            {picked.map((location) => (
              <span key={location} className="kb-tag" data-testid="kb-picked-chip">
                {location.split("/").filter(Boolean).at(-1) ?? location}
                <button
                  aria-label={tr("Eltávolítás", "Remove")}
                  onClick={() => setPicked((all) => all.filter((known) => known !== location))}
                >
                  ×
                </button>
              </span>
            ))}
            <button className="pj-btn" data-testid="kb-picked-clear" onClick={() => setPicked([])}>
              {tr("Mind törlése", "Clear all")}
            </button>
          </div>
        )}
        {way === "manual" && (
          <>
            <TextInput
              className="pj-input"
              testId="kb-manual-title"
              placeholder={tr("Cím", "Title")}
              value={manualTitle}
              onValue={setManualTitle}
              onKeyDown={ingestOnEnter}
            />
            <Select
              className="pj-input"
              testId="kb-manual-kind"
              value={manualKind}
              onChange={setManualKind}
              options={[
                { value: "contract", label: tr("Szerződés", "Contract") },
                { value: "manual", label: tr("Kézi jegyzet", "Manual note") },
              ]}
            />
            <TextArea
              className="pj-input kb-textarea"
              testId="kb-manual-text"
              placeholder="Markdown"
              value={manualText}
              onValue={setManualText}
            />
          </>
        )}
        {way === "sources" && (
          <>
            <p className="kb-hint">
              {tr(
                "Jegyzetek, chat, összekötő-csatornák, kötetek és felhő-kapcsolatok, rekordonként egy dokumentum.",
                "Notes, chat, connector channels, drives and cloud connections, one document per record.",
              )}
            </p>
            <div className="pj-row kb-sources" data-testid="kb-sources">
              {(
                [
                  ["include_notes", tr("Jegyzetek (Wendolary)", "Notes (Wendolary)")],
                  ["include_talk", tr("Chat (Murrowen)", "Chat (Murrowen)")],
                  ["include_connect", tr("Összekötők (Draevolinth)", "Connectors (Draevolinth)")],
                  ["include_drives", tr("Meghajtók (Cobrelane)", "Drives (Cobrelane)")],
                  ["include_cloud", tr("Felhő (Astrevina)", "Cloud (Astrevina)")],
                ] as Array<[keyof typeof sources, string]>
              ).map(([key, label]) => (
                <Checkbox
                  key={key}
                  className="kb-check"
                  testId={`kb-source-${key}`}
                  checked={sources[key]}
                  onChange={(checked) => setSources((all) => ({ ...all, [key]: checked }))}
                  label={label}
                />
              ))}
            </div>
          </>
        )}
        <div className="pj-row">
          {level && (
            <Select
              className="pj-input"
              testId={level.testId}
              aria-label={tr("Titkossági szint", "Sensitivity")}
              value={level.value}
              onChange={level.onChange}
              options={stateOptions(level.levels, tr)}
            />
          )}
          <button
            className="pj-btn primary"
            data-testid="kb-ingest"
            disabled={busy || queueBusy}
            onClick={() => void ingest()}
          >
            <FolderInput size={14} /> {tr("Betöltés", "Ingest")}
          </button>
          {way === "folder" && (
            <button
              className="pj-btn"
              data-testid="kb-ingest-queue"
              disabled={busy || queueBusy}
              onClick={() => void ingestThroughQueue()}
            >
              <Network size={14} /> {tr("Elosztott indexelés (Jorrimund)", "Distributed indexing (Jorrimund)")}
            </button>
          )}
          {way === "folder" && onOpenQueue && (
            <button className="pj-btn" data-testid="kb-open-queue" onClick={onOpenQueue}>
              {tr("Feladat-sor megnyitása", "Open the job queue")}
            </button>
          )}
        </div>
      </div>
      {picker}
    </>
  );
}
