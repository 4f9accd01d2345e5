// The anonymisation view's scan tab: the machine's capabilities, what to process (typed or picked),
// the pre-scan, the run and its progress, the processing and redaction options, and recent runs.
import { FolderSearch, Play, X } from "lucide-react";
import type { ReactNode } from "react";
import { Checkbox } from "../../components/Checkbox";
import { PathInput } from "../../components/PathInput";
import { Select } from "../../components/Select";
import { TextArea } from "../../components/TextInput";
import { formatBytes } from "../../helpers/format";
import { stateText } from "../../helpers/state-names";
import { extensionLabel, progressPercent, SENSITIVITIES, type AnonimOptions } from "./anonymisation-rules";
import type { Palquinder } from "./usePalquinder";
import { stateOptions, valueOptions } from "../../components/select-options";

type Switches = Array<[keyof AnonimOptions, string, string]>;

const SWITCHES: Switches = [
  ["names", "Személynevek", "Personal names"],
  ["titles", "Titulusok, szerepek", "Titles and roles"],
  ["companies", "Cégnevek", "Company names"],
  ["phones", "Telefonszámok", "Phone numbers"],
  ["emails", "E-mail címek", "E-mail addresses"],
  ["addresses", "Címek", "Addresses"],
  ["websites", "Weboldalak", "Websites"],
  ["financial", "Pénzügyi azonosítók", "Financial identifiers"],
  ["secrets", "API és privát kulcsok", "API and private keys"],
  ["businessSecrets", "Üzleti titkok", "Business secrets"],
];
const RUN_SWITCHES: Switches = [
  ["includeSubfolders", "Almappákkal", "Include sub-folders"],
  ["writeMd", ".anon.md fájlok írása", "Write .anon.md files"],
  ["indexInBrain", "Tudásbázisba indexelés", "Index in the knowledge base"],
  ["syncContacts", "Személyek és cégek a névjegyekbe", "Sync people and companies to contacts"],
  ["useLocalLlm", "Lokális modellek", "Use local models"],
];

/** One tick box an option; the test id is `prefix` and the option's key. */
function OptionSwitches({
  palquinder,
  switches,
  prefix,
}: {
  palquinder: Palquinder;
  switches: Switches;
  prefix: string;
}) {
  return switches.map(([key, hu, en]) => (
    <Checkbox
      key={key}
      className=""
      testId={`${prefix}${key}`}
      checked={Boolean(palquinder.options[key])}
      onChange={(checked) => palquinder.setOption(key, checked as never)}
      label={palquinder.tr(hu, en)}
    />
  ));
}

export function ScanTab({ palquinder }: { palquinder: Palquinder }) {
  const { tr, trf, caps } = palquinder;
  const cards: Array<{ title: string; value: ReactNode; testId?: string }> = [
    {
      title: tr("Lokális szövegmodell", "Local text model"),
      value:
        caps?.ollama_online && caps.text_models.length
          ? trf("Aktív ({0} modell)", "Online ({0} models)", [caps.text_models.length])
          : tr("Beépített szabálymotor (offline)", "Built-in rule engine (offline)"),
    },
    {
      title: tr("Kép OCR / Vision", "Image OCR / Vision"),
      value: caps?.vision_models[0] ?? (caps?.has_tesseract ? "Tesseract OCR" : tr("Nincs telepítve", "Not installed")),
      testId: "aq-cap-ocr",
    },
    { title: tr("Videó", "Video"), value: palquinder.videoLabel, testId: "aq-cap-video" },
    {
      title: tr("Arcfelismerő", "Face engine"),
      value: palquinder.probe?.engineLabel ?? tr("Helyi Canvas", "Local Canvas"),
    },
  ];
  const modelSelect = (
    key: "textModel" | "visionModel",
    testId: string,
    label: string,
    none: string,
    models?: string[],
  ) => (
    <Select
      className="pj-input"
      testId={testId}
      aria-label={label}
      value={palquinder.options[key]}
      onChange={(value) => palquinder.setOption(key, value)}
      options={[{ value: "", label: none }, ...valueOptions(models ?? [])]}
    />
  );
  return (
    <div className="aq-body">
      <div className="aq-caps" data-testid="aq-caps">
        {caps && (
          <div className="aq-muted">
            {trf("{0}/{1} · {2} GB RAM · {3} mag", "{0}/{1} · {2} GB RAM · {3} cores", [
              caps.os,
              caps.arch,
              caps.total_ram_gb,
              caps.cpu_cores,
            ])}
          </div>
        )}
        {/* Without the service's capabilities the card stays empty; the built-in engines are used. */}
        {caps && (
          <div className="aq-cards">
            {cards.map((card) => (
              <div key={card.title} className="panel-card aq-card">
                <strong>{card.title}</strong>
                <span data-testid={card.testId}>{card.value}</span>
              </div>
            ))}
          </div>
        )}
        {caps?.warnings.map((warning) => (
          <div key={warning.code} className={`aq-banner ${warning.severity}`} data-testid="aq-warning">
            <strong>{tr(warning.title_hu, warning.title_en)}</strong> {tr(warning.detail_hu, warning.detail_en)}
          </div>
        ))}
      </div>
      <div className="pj-row">
        <PathInput
          testId="aq-target"
          placeholder={tr("Fájl vagy mappa útvonala", "File or folder path")}
          value={palquinder.target}
          onValue={palquinder.setTarget}
          pickTestId="aq-pick"
          pickTitle={tr("Fájlok vagy mappák kiválasztása", "Choose files or folders")}
          onPick={() => palquinder.setPicker("targets")}
        />
        <button
          className="pj-btn"
          data-testid="aq-prescan"
          disabled={palquinder.scanning}
          onClick={() => void palquinder.preScan()}
        >
          <FolderSearch size={14} /> {tr("Előszkennelés", "Pre-Scan")}
        </button>
        <button
          className="pj-btn primary"
          data-testid="aq-run"
          disabled={palquinder.running}
          onClick={() => void palquinder.run()}
        >
          <Play size={14} /> {tr("Anonimizálás & .md átírás indítása", "Run Anonymize & .md Export")}
        </button>
      </div>
      {palquinder.picked.length > 0 && (
        <div className="aq-chips" data-testid="aq-picked">
          {palquinder.picked.map((path) => (
            <span key={path} className="aq-chip" data-testid="aq-picked-path">
              {path}
              <button
                className="aq-chip-remove"
                title={tr("Eltávolítás", "Remove")}
                onClick={() => palquinder.setPicked((list) => list.filter((item) => item !== path))}
              >
                <X size={11} />
              </button>
            </span>
          ))}
        </div>
      )}
      {palquinder.running && (
        <div className="aq-progress" data-testid="aq-progress">
          <div
            className="aq-progress-bar"
            style={{
              width: `${progressPercent(palquinder.progress?.files_done ?? 0, palquinder.progress?.total_files ?? 0)}%`,
            }}
          />
          <span>
            {palquinder.progress
              ? `${palquinder.progress.files_done}/${palquinder.progress.total_files} ${palquinder.progress.current_file}`
              : tr("Indul…", "Starting…")}
          </span>
        </div>
      )}
      {palquinder.scan && (
        <div className="aq-scan" data-testid="aq-scan">
          {trf("{0} dokumentum · {1} kép · {2} videó", "{0} documents · {1} images · {2} videos", [
            palquinder.scan.docs_count,
            palquinder.scan.images_count,
            palquinder.scan.videos_count,
          ])}{" "}
          · {formatBytes(palquinder.scan.total_bytes)}
          <ul>
            {palquinder.scan.files.slice(0, 60).map((file) => (
              <li key={file.path} className={file.supported ? "" : "aq-muted"} data-testid="aq-scan-file">
                {file.rel_path} <span className="aq-muted">{extensionLabel(file.ext)}</span>{" "}
                <span className="aq-muted">{formatBytes(file.byte_size)}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="aq-options">
        <fieldset>
          <legend>{tr("Feldolgozás", "Processing")}</legend>
          <OptionSwitches palquinder={palquinder} switches={RUN_SWITCHES} prefix="aq-opt-" />
          {palquinder.options.writeMd && (
            <>
              <div className="pj-row">
                <PathInput
                  testId="aq-output"
                  placeholder={tr("Kimeneti mappa", "Output folder")}
                  value={palquinder.options.outputDir}
                  onValue={(value) => palquinder.setOption("outputDir", value)}
                  pickTestId="aq-output-pick"
                  pickTitle={tr("Kimeneti mappa kiválasztása", "Choose the output folder")}
                  onPick={() => palquinder.setPicker("output")}
                />
              </div>
              <Select
                className="pj-input"
                testId="aq-sensitivity"
                aria-label={tr("Érzékenység", "Sensitivity")}
                value={palquinder.options.sensitivity}
                onChange={(value) => palquinder.setOption("sensitivity", value)}
                options={stateOptions(SENSITIVITIES, tr)}
              />
            </>
          )}
        </fieldset>
        <fieldset>
          <legend>{tr("Kitakarás", "Redaction")}</legend>
          {palquinder.options.useLocalLlm && (
            <div className="pj-row" data-testid="aq-models">
              {modelSelect(
                "textModel",
                "aq-text-model",
                tr("Szövegmodell", "Text model"),
                tr("Beépített szabályok", "Built-in rules"),
                caps?.text_models,
              )}
              {modelSelect(
                "visionModel",
                "aq-vision-model",
                tr("Képmodell", "Vision model"),
                tr("Beépített OCR", "Built-in OCR"),
                caps?.vision_models,
              )}
            </div>
          )}
          <OptionSwitches palquinder={palquinder} switches={SWITCHES} prefix="aq-switch-" />
          {palquinder.options.businessSecrets && (
            <TextArea
              className="pj-input"
              testId="aq-custom-terms"
              placeholder={tr(
                "Egyedi üzleti titkok (vessző vagy új sor)",
                "Custom business secrets (comma or new line)",
              )}
              value={palquinder.options.customTerms}
              onValue={(value) => palquinder.setOption("customTerms", value)}
            />
          )}
        </fieldset>
      </div>
      {palquinder.jobs.length > 0 && (
        <div className="aq-runs" data-testid="aq-runs">
          <strong>{tr("Legutóbbi futások", "Recent runs")}</strong>
          <ul>
            {palquinder.jobs.slice(0, 6).map((job) => (
              <li key={job.id} data-testid="aq-run-row">
                <span className="aq-muted">{job.root_path}</span>{" "}
                {trf(
                  "{0} fájl · {1} PII token · {2} titok · {3} új Benthalursia",
                  "{0} files · {1} PII tokens · {2} secrets · {3} Benthalursia created",
                  [job.processed_files, job.pii_tokens_count, job.secrets_redacted_count, job.contacts_created],
                )}{" "}
                · {stateText(job.status, tr)}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
