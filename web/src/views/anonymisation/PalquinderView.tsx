// The anonymisation view (module `palquinder`): what to process and how, the machine's
// capabilities, a run followed on the event channel, the library of anonymised items with
// local rehydration, the entity links, and the face pixelator that runs in the page and hands
// only the finished PNG to the service.
import { Eye, FolderOpen, FolderSearch, Play, ShieldCheck, Trash2, Users, X } from "lucide-react";
import { lazy, Suspense } from "react";
import { stateText } from "../../helpers/state-names";
import type { ModuleViewProps } from "../../shell/views";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { formatBytes } from "../../helpers/format";
import {
  MEDIA_FILTERS,
  progressPercent,
  extensionLabel,
  SENSITIVITIES,
  type AnonimOptions,
  type FaceMode,
} from "./anonymisation-rules";
import type { RedactionStyle } from "./face-redaction";
import { usePalquinder } from "./usePalquinder";
import "../projects/projects.css";
import "./anonymisation.css";
import { Select } from "../../components/Select";

const FilePicker = lazy(() => import("../picker/FilePicker"));

const SWITCHES: Array<[keyof AnonimOptions, string, string]> = [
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
const RUN_SWITCHES: Array<[keyof AnonimOptions, string, string]> = [
  ["includeSubfolders", "Almappákkal", "Include sub-folders"],
  ["writeMd", ".anon.md fájlok írása", "Write .anon.md files"],
  ["indexInBrain", "Tudásbázisba indexelés", "Index in the knowledge base"],
  ["syncContacts", "Személyek és cégek a névjegyekbe", "Sync people and companies to contacts"],
  ["useLocalLlm", "Lokális modellek", "Use local models"],
];

export default function PalquinderView(props: ModuleViewProps) {
  const palquinder = usePalquinder(props);
  const { tr, trf, photo, dragRef, chosen } = palquinder;
  if (!palquinder.loaded && palquinder.items.length === 0) return <LoadingPlaceholder moduleId="palquinder" />;

  return (
    <div className="aq-view view-column" data-testid="palquinder-view">
      <div className="aq-head">
        <div className="pj-tabs">
          {palquinder.tabs.map(([id, label]) => (
            <button
              key={id}
              data-testid={`aq-tab-${id}`}
              className={palquinder.tab === id ? "on" : ""}
              onClick={() => palquinder.setTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <span className="aq-muted">
          {palquinder.jobs.length} {tr("futás", "runs")} · {palquinder.items.length} {tr("elem", "items")}
        </span>
      </div>

      {palquinder.tab === "scan" && (
        <div className="aq-body">
          <div className="aq-caps" data-testid="aq-caps">
            {palquinder.caps && (
              <div className="aq-muted">
                {trf("{0}/{1} · {2} GB RAM · {3} mag", "{0}/{1} · {2} GB RAM · {3} cores", [
                  palquinder.caps.os,
                  palquinder.caps.arch,
                  palquinder.caps.total_ram_gb,
                  palquinder.caps.cpu_cores,
                ])}
              </div>
            )}
            <div className="aq-cards">
              <div className="aq-card">
                <strong>{tr("Lokális szövegmodell", "Local text model")}</strong>
                <span>
                  {palquinder.caps?.ollama_online && palquinder.caps.text_models.length
                    ? trf("Aktív ({0} modell)", "Online ({0} models)", [palquinder.caps.text_models.length])
                    : tr("Beépített szabálymotor (offline)", "Built-in rule engine (offline)")}
                </span>
              </div>
              <div className="aq-card">
                <strong>{tr("Kép OCR / Vision", "Image OCR / Vision")}</strong>
                <span data-testid="aq-cap-ocr">
                  {palquinder.caps?.vision_models[0] ??
                    (palquinder.caps?.has_tesseract ? "Tesseract OCR" : tr("Nincs telepítve", "Not installed"))}
                </span>
              </div>
              <div className="aq-card">
                <strong>{tr("Videó", "Video")}</strong>
                <span data-testid="aq-cap-video">{palquinder.videoLabel}</span>
              </div>
              <div className="aq-card">
                <strong>{tr("Arcfelismerő", "Face engine")}</strong>
                <span>{palquinder.probe?.engineLabel ?? tr("Helyi Canvas", "Local Canvas")}</span>
              </div>
            </div>
            {palquinder.caps?.warnings.map((warning) => (
              <div key={warning.code} className={`aq-banner ${warning.severity}`} data-testid="aq-warning">
                <strong>{tr(warning.title_hu, warning.title_en)}</strong> {tr(warning.detail_hu, warning.detail_en)}
              </div>
            ))}
          </div>
          <div className="pj-row">
            <input
              className="pj-input pj-grow"
              data-testid="aq-target"
              placeholder={tr("Fájl vagy mappa útvonala", "File or folder path")}
              value={palquinder.target}
              onChange={(e) => palquinder.setTarget(e.target.value)}
            />
            <button
              className="pj-btn"
              data-testid="aq-pick"
              title={tr("Fájlok vagy mappák kiválasztása", "Choose files or folders")}
              onClick={() => palquinder.setPicker("targets")}
            >
              <FolderOpen size={14} />
            </button>
            <button className="pj-btn" data-testid="aq-prescan" onClick={() => void palquinder.preScan()}>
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
              {RUN_SWITCHES.map(([key, hu, en]) => (
                <label key={key}>
                  <input
                    type="checkbox"
                    data-testid={`aq-opt-${key}`}
                    checked={Boolean(palquinder.options[key])}
                    onChange={(e) => palquinder.setOption(key, e.target.checked as never)}
                  />
                  {tr(hu, en)}
                </label>
              ))}
              {palquinder.options.writeMd && (
                <>
                  <div className="pj-row">
                    <input
                      className="pj-input pj-grow"
                      data-testid="aq-output"
                      placeholder={tr("Kimeneti mappa", "Output folder")}
                      value={palquinder.options.outputDir}
                      onChange={(e) => palquinder.setOption("outputDir", e.target.value)}
                    />
                    <button
                      className="pj-btn"
                      data-testid="aq-output-pick"
                      title={tr("Kimeneti mappa kiválasztása", "Choose the output folder")}
                      onClick={() => palquinder.setPicker("output")}
                    >
                      <FolderOpen size={14} />
                    </button>
                  </div>
                  <Select
                    className="pj-input"
                    testId="aq-sensitivity"
                    aria-label={tr("Érzékenység", "Sensitivity")}
                    value={palquinder.options.sensitivity}
                    onChange={(value) => palquinder.setOption("sensitivity", value)}
                    options={SENSITIVITIES.map((level) => ({ value: level, label: stateText(level, tr) }))}
                  />
                </>
              )}
            </fieldset>
            <fieldset>
              <legend>{tr("Kitakarás", "Redaction")}</legend>
              {palquinder.options.useLocalLlm && (
                <div className="pj-row" data-testid="aq-models">
                  <Select
                    className="pj-input"
                    testId="aq-text-model"
                    aria-label={tr("Szövegmodell", "Text model")}
                    value={palquinder.options.textModel}
                    onChange={(value) => palquinder.setOption("textModel", value)}
                    options={[
                      { value: "", label: tr("Beépített szabályok", "Built-in rules") },
                      ...(palquinder.caps?.text_models ?? []).map((model) => ({ value: model, label: model })),
                    ]}
                  />
                  <Select
                    className="pj-input"
                    testId="aq-vision-model"
                    aria-label={tr("Képmodell", "Vision model")}
                    value={palquinder.options.visionModel}
                    onChange={(value) => palquinder.setOption("visionModel", value)}
                    options={[
                      { value: "", label: tr("Beépített OCR", "Built-in OCR") },
                      ...(palquinder.caps?.vision_models ?? []).map((model) => ({ value: model, label: model })),
                    ]}
                  />
                </div>
              )}
              {SWITCHES.map(([key, hu, en]) => (
                <label key={key}>
                  <input
                    type="checkbox"
                    data-testid={`aq-switch-${key}`}
                    checked={Boolean(palquinder.options[key])}
                    onChange={(e) => palquinder.setOption(key, e.target.checked as never)}
                  />
                  {tr(hu, en)}
                </label>
              ))}
              {palquinder.options.businessSecrets && (
                <textarea
                  className="pj-input"
                  data-testid="aq-custom-terms"
                  placeholder={tr(
                    "Egyedi üzleti titkok (vessző vagy új sor)",
                    "Custom business secrets (comma or new line)",
                  )}
                  value={palquinder.options.customTerms}
                  onChange={(e) => palquinder.setOption("customTerms", e.target.value)}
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
      )}
      {palquinder.picker && (
        <Suspense fallback={null}>
          <FilePicker
            mode={palquinder.picker === "targets" ? "both" : "folder"}
            multiple={palquinder.picker === "targets"}
            returnFormat="path"
            title={
              palquinder.picker === "targets"
                ? tr("Fájlok vagy mappák kiválasztása", "Choose files or folders")
                : tr("Kimeneti mappa kiválasztása", "Choose the output folder")
            }
            initialUri={palquinder.picker === "targets" ? palquinder.target : palquinder.options.outputDir}
            onClose={() => palquinder.setPicker(null)}
            onSelect={(path) => {
              palquinder.setPicker(null);
              if (palquinder.picker === "output") {
                palquinder.setOption("outputDir", path);
                return;
              }
              palquinder.setPicked([path]);
              void palquinder.preScan(path, [path]);
            }}
            onSelectMultiple={(paths) => {
              palquinder.setPicker(null);
              if (palquinder.picker === "output" || paths.length === 0) return;
              palquinder.setPicked(paths);
              void palquinder.preScan(paths[0], paths);
            }}
          />
        </Suspense>
      )}

      {palquinder.tab === "library" && (
        <div className="aq-body aq-library">
          <div className="pj-row">
            <input
              className="pj-input pj-grow"
              data-testid="aq-query"
              placeholder={tr("Keresés", "Search")}
              value={palquinder.query}
              onChange={(e) => palquinder.setQuery(e.target.value)}
            />
            <Select
              className="pj-input"
              testId="aq-media"
              value={palquinder.media}
              onChange={(value) => palquinder.setMedia(value)}
              options={MEDIA_FILTERS.map((kind) => ({ value: kind, label: kind }))}
            />
          </div>
          <div className="aq-split">
            <ul className="aq-list">
              {palquinder.visible.map((item) => (
                <li
                  key={item.id}
                  data-testid="aq-item"
                  data-name={item.file_name}
                  className={chosen?.id === item.id ? "on" : ""}
                  onClick={() => palquinder.choose(item.id)}
                >
                  <strong>{item.file_name}</strong>
                  <span className="aq-muted">
                    .{item.ext} · {item.pii_tokens_count} PII
                    {item.secrets_redacted_count ? ` · ${item.secrets_redacted_count} secret` : ""}
                    {item.faces_redacted_count ? ` · ${item.faces_redacted_count} faces` : ""}
                  </span>
                </li>
              ))}
              {palquinder.visible.length === 0 && (
                <li className="aq-muted">
                  {tr("Még nincs anonimizált elem a keresőben", "No anonymized items indexed yet")}
                </li>
              )}
            </ul>
            {chosen && (
              <div className="aq-item" data-testid="aq-chosen">
                <div className="pj-row">
                  <strong className="pj-grow">{chosen.file_name}</strong>
                  {chosen.media_kind === "image" && (
                    <button
                      className="pj-btn"
                      data-testid="aq-open-faces"
                      onClick={() => void palquinder.openItemPhoto(chosen)}
                    >
                      <Eye size={14} /> {tr("Arckockázó", "Face pixelator")}
                    </button>
                  )}
                  {chosen.media_kind === "document" && (
                    <button
                      className="pj-btn"
                      data-testid="aq-rehydrate"
                      onClick={() => void palquinder.toggleRehydrate()}
                    >
                      <ShieldCheck size={14} />{" "}
                      {palquinder.rehydrated === null
                        ? tr("Visszafejtés", "Rehydrate")
                        : tr("Anonim nézet", "Anonymised view")}
                    </button>
                  )}
                  <button className="pj-btn danger" data-testid="aq-delete" onClick={() => void palquinder.remove()}>
                    <Trash2 size={14} />
                  </button>
                </div>
                <div className="aq-muted">{chosen.source_path}</div>
                {chosen.output_md_path && (
                  <div className="aq-muted">{trf("Kimeneti .md: {0}", "Saved .md: {0}", [chosen.output_md_path])}</div>
                )}
                <div className="aq-tags">
                  {chosen.tags.map((tag) => (
                    <span key={tag}>#{tag}</span>
                  ))}
                </div>
                {chosen.entity_mappings.length > 0 && (
                  <ul className="aq-mappings" data-testid="aq-mappings">
                    {chosen.entity_mappings.map((mapping) => (
                      <li key={`${mapping.anon_id}-${mapping.field_kind}`}>
                        <code>{mapping.anon_id}</code> {mapping.field_kind} {mapping.masked_preview}
                      </li>
                    ))}
                  </ul>
                )}
                <div className="aq-markdown" data-testid="aq-markdown">
                  <MarkdownPreview content={palquinder.rehydrated ?? chosen.markdown_anonymized} />
                </div>
              </div>
            )}
          </div>
        </div>
      )}

      {palquinder.tab === "faces" && (
        <div className="aq-body">
          <div className="aq-muted" data-testid="aq-face-engine">
            {palquinder.probe?.engineLabel ?? tr("Arcfelismerő betöltése…", "Loading face engine…")}
          </div>
          {palquinder.probe?.warnings.map((warning) => (
            <div key={warning.code} className="aq-banner info">
              <strong>{tr(warning.titleHu, warning.titleEn)}</strong> {tr(warning.detailHu, warning.detailEn)}
            </div>
          ))}
          <div className="pj-row">
            <input
              type="file"
              accept="image/*"
              data-testid="aq-photo-file"
              onChange={(e) => e.target.files?.[0] && palquinder.openLocalPhoto(e.target.files[0])}
            />
            <Select
              className="pj-input"
              testId="aq-style"
              value={palquinder.style}
              onChange={(value) => palquinder.setStyle(value as RedactionStyle)}
              options={[
                { value: "pixelate", label: tr("Kockázás", "Pixelate") },
                { value: "blur", label: tr("Elmosás", "Blur") },
                { value: "solid", label: tr("Kitakarás", "Solid") },
              ]}
            />
            <input
              type="range"
              min={6}
              max={36}
              value={palquinder.block}
              aria-label={tr("Kockaméret", "Block size")}
              onChange={(e) => palquinder.setBlock(Number(e.target.value))}
            />
            {photo && (
              <>
                <button
                  className="pj-btn"
                  onClick={() => void palquinder.detect(photo.image, palquinder.faceMode, palquinder.reference)}
                >
                  {tr("Újrafelismerés", "Re-detect")}
                </button>
                <button
                  className="pj-btn primary"
                  data-testid="aq-save-redacted"
                  onClick={() => void palquinder.saveRedacted()}
                >
                  {tr("Kikockázott kép mentése (.anon.png)", "Save Redacted (.anon.png)")}
                </button>
              </>
            )}
          </div>
          <div className="pj-row" data-testid="aq-face-mode">
            <Select
              className="pj-input"
              testId="aq-face-mode-select"
              value={palquinder.faceMode}
              onChange={(value) => palquinder.chooseFaceMode(value as FaceMode)}
              options={[
                { value: "all_faces", label: tr("Minden arc", "All faces") },
                { value: "target_person", label: tr("Csak a célszemély", "Target person only") },
              ]}
            />
            {palquinder.faceMode === "target_person" && (
              <>
                <label className="aq-muted">
                  {tr("Referenciaarc", "Reference face")}{" "}
                  <input
                    type="file"
                    accept="image/*"
                    data-testid="aq-reference-file"
                    onChange={(e) => e.target.files?.[0] && palquinder.openReference(e.target.files[0])}
                  />
                </label>
                <label className="aq-muted">
                  {trf("Egyezési küszöb: {0}%", "Match threshold: {0}%", [Math.round(palquinder.threshold * 100)])}{" "}
                  <input
                    type="range"
                    min={0.45}
                    max={0.88}
                    step={0.03}
                    value={palquinder.threshold}
                    data-testid="aq-threshold"
                    onChange={(e) => palquinder.moveThreshold(Number(e.target.value))}
                  />
                </label>
              </>
            )}
          </div>
          {photo ? (
            <canvas
              ref={palquinder.canvasRef}
              className="aq-canvas"
              data-testid="aq-canvas"
              data-faces={palquinder.boxes.length}
              data-selected={palquinder.boxes.filter((box) => box.selected).length}
              data-matched={palquinder.boxes.filter((box) => box.similarity !== undefined).length}
              onPointerDown={(e) => (dragRef.current = palquinder.canvasPoint(e))}
              onPointerUp={palquinder.pointerUp}
            />
          ) : (
            <div className="aq-muted">{tr("Tölts be egy fotót a kockázáshoz.", "Load a photo to pixelate.")}</div>
          )}
          {palquinder.savedPath && (
            <div className="aq-banner ok" data-testid="aq-saved">
              {tr("Kikockázott kép mentve (EXIF eltávolítva)", "Redacted photo saved (EXIF stripped)")}:{" "}
              {palquinder.savedPath}
            </div>
          )}
        </div>
      )}

      {palquinder.tab === "contacts" && (
        <div className="aq-body">
          <ul className="aq-list" data-testid="aq-links">
            {palquinder.links.map((link) => (
              <li key={link.id} data-testid="aq-link">
                <code>{link.anon_token}</code> {link.display_label} <span className="aq-muted">{link.entity_kind}</span>
              </li>
            ))}
          </ul>
          <button className="pj-btn" onClick={() => props.onHome()}>
            <Users size={14} /> {tr("Névjegyek", "Contacts")}
          </button>
          <p className="aq-muted">
            {tr(
              "A dokumentumokban talált személyek és cégek determinisztikus „QV-CID” / „QV-ORG” azonosítót kapnak.",
              'People and companies found in documents get deterministic "QV-CID" / "QV-ORG" ids.',
            )}
          </p>
        </div>
      )}
    </div>
  );
}
