// The queue's create tab: a preset, the title, job type and distribution mode, the source folder or
// picked files, the model, shard count and reward, sealing, and whether the job starts at once.
import { X } from "lucide-react";
import { Checkbox } from "../../components/Checkbox";
import { PathInput } from "../../components/PathInput";
import { Select } from "../../components/Select";
import { SubmitForm } from "../../components/SubmitForm";
import { TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import { applyPicked, escrowAmount, JOB_PRESETS, lastSegment, type CreateForm } from "./queue-rules";
import { stateOptions } from "../../components/select-options";
import type { CreateFormState } from "./useCreateForm";

const JOB_TYPES = [
  "markdown_pii_anonymize",
  "photo_ai_batch",
  "video_transcode",
  "audio_transcribe",
  "llm_batch",
  "embedding",
];
const MODES = ["own_machines", "rented_enclave", "vurad_network"];

export function CreateJobForm({
  state,
  pickMany,
  busy = false,
  onCreate,
  onCancel,
}: {
  state: CreateFormState;
  pickMany: (start: string, title: string) => Promise<string[]>;
  /** Whether the job is being created: the create button waits for it. */
  busy?: boolean;
  onCreate: () => void;
  onCancel: () => void;
}) {
  const { tr, trf } = useI18n();
  const { form, setForm, runAfter, setRunAfter } = state;
  const change = (fields: Partial<CreateForm>) => setForm((current) => ({ ...current, ...fields }));
  // A field without a visible label is named by its title and for screen readers.
  const named = (hu: string, en: string) => ({ "aria-label": tr(hu, en), title: tr(hu, en) });
  return (
    // Enter in a field creates the job, as its main button does.
    <SubmitForm className="jq-card jq-form" onSubmit={() => !busy && form.title.trim() && onCreate()}>
      <div className="pj-row jq-presets" data-testid="jq-presets">
        {JOB_PRESETS.map((preset) => (
          <button
            type="button"
            key={preset.jobType}
            className={`pj-btn ${form.jobType === preset.jobType ? "primary" : ""}`}
            data-testid="jq-preset"
            data-type={preset.jobType}
            onClick={() => change({ jobType: preset.jobType, model: preset.model, title: tr(preset.hu, preset.en) })}
          >
            {tr(preset.hu, preset.en)}
          </button>
        ))}
      </div>
      <TextInput
        className="pj-input"
        testId="jq-title"
        placeholder={tr("Cím", "Title")}
        value={form.title}
        onValue={(title) => change({ title })}
      />
      <div className="pj-row">
        <Select
          className="pj-input"
          testId="jq-type"
          value={form.jobType}
          onChange={(jobType) => change({ jobType })}
          options={stateOptions(JOB_TYPES, tr)}
        />
        <Select
          className="pj-input"
          testId="jq-mode"
          value={form.mode}
          onChange={(mode) => change({ mode })}
          options={stateOptions(MODES, tr)}
        />
      </div>
      <div className="pj-row">
        <PathInput
          testId="jq-source"
          placeholder={tr("Forrás mappa", "Source folder")}
          value={form.source}
          onValue={(source) => change({ source })}
          pickTestId="jq-pick"
          pickLabel={tr("Tallózás", "Browse")}
          onPick={() =>
            void pickMany(form.source.trim() || "local:///", tr("Forrás kiválasztása", "Choose the source")).then(
              (picked) => setForm((current) => applyPicked(current, picked)),
            )
          }
        />
      </div>
      {form.files.length > 0 && (
        <div className="jq-chips" data-testid="jq-files">
          {form.files.map((file) => (
            <span key={file} className="jq-chip" data-testid="jq-file">
              {lastSegment(file)}
              <button
                type="button"
                aria-label={tr("Eltávolítás", "Remove")}
                onClick={() =>
                  setForm((current) => ({ ...current, files: current.files.filter((other) => other !== file) }))
                }
              >
                <X size={12} />
              </button>
            </span>
          ))}
          <button type="button" className="pj-btn" data-testid="jq-files-clear" onClick={() => change({ files: [] })}>
            {tr("Mind törlése", "Clear all")}
          </button>
        </div>
      )}
      <div className="pj-row">
        <TextInput
          className="pj-input"
          testId="jq-model"
          {...named("Modell", "Model")}
          value={form.model}
          onValue={(model) => change({ model })}
        />
        <TextInput
          className="pj-input"
          testId="jq-count"
          {...named("Szeletek száma", "Shard count")}
          inputMode="numeric"
          disabled={form.files.length > 0}
          value={form.files.length > 0 ? String(form.files.length) : form.shardCount}
          onValue={(shardCount) => change({ shardCount })}
        />
        {form.mode === "vurad_network" && (
          <TextInput
            className="pj-input"
            testId="jq-reward"
            {...named("Jutalom szeletenként (VAD)", "Reward per shard (VAD)")}
            inputMode="decimal"
            value={form.reward}
            onValue={(reward) => change({ reward })}
          />
        )}
      </div>
      <Checkbox
        className="jq-check"
        checked={form.sealed}
        onChange={(sealed) => change({ sealed })}
        label={tr(
          "Bemenetek lenyomata PQ lezárás fölött (ML-KEM-768 + X25519)",
          "Input hashes over a PQ sealing (ML-KEM-768 + X25519)",
        )}
      />
      <Checkbox
        className="jq-check"
        testId="jq-run-after"
        checked={runAfter}
        onChange={setRunAfter}
        label={tr("Indítás létrehozás után", "Run after creating")}
      />
      <div className="pj-row">
        <button type="submit" className="pj-btn primary" data-testid="jq-create" disabled={busy || !form.title.trim()}>
          {form.mode === "vurad_network"
            ? trf("Köteg kiadása ({0} VAD letét)", "Submit ({0} VAD escrow)", [escrowAmount(form)])
            : tr("Köteg létrehozása & indítása", "Create & Queue Job")}
        </button>
        <button type="button" className="pj-btn" onClick={onCancel}>
          {tr("Mégse", "Cancel")}
        </button>
      </div>
    </SubmitForm>
  );
}
