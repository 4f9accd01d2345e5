// The anonymisation view (module `palquinder`): what to process and how, the machine's
// capabilities, a run followed on the event channel, the library of anonymised items with
// local rehydration, the entity links, and the face pixelator that runs in the page and hands
// only the finished PNG to the service.
import { Eye, FolderOpen, FolderSearch, Play, ShieldCheck, Trash2, Users, X } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { stateText } from "../../helpers/state-names";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { openSignalSocket } from "../../shell/addresses";
import { getConnection } from "../../shell/connection";
import type { ModuleViewProps } from "../../shell/views";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { formatBytes } from "../../helpers/format";
import {
  DEFAULT_OPTIONS,
  filterItems,
  MEDIA_FILTERS,
  processBody,
  progressPercent,
  reselectByThreshold,
  extensionLabel,
  withoutLocalScheme,
  SENSITIVITIES,
  type AnonimItem,
  type FaceMode,
  type AnonimOptions,
} from "./anonymisation-rules";
import type { FaceBox, FaceEngineProbe, RedactionStyle } from "./face-redaction";
import "../projects/projects.css";
import "./anonymisation.css";

const FilePicker = lazy(() => import("../picker/FilePicker"));
const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);
const kCacheKey = "palquinder_v1";
type Tab = "scan" | "library" | "faces" | "contacts";

interface Capabilities {
  os: string;
  arch: string;
  total_ram_gb: number;
  cpu_cores: number;
  ollama_online: boolean;
  text_models: string[];
  vision_models: string[];
  has_tesseract: boolean;
  has_ffmpeg: boolean;
  has_whisper_cli: boolean;
  warnings: {
    code: string;
    severity: string;
    title_hu: string;
    title_en: string;
    detail_hu: string;
    detail_en: string;
  }[];
}
interface ScanResult {
  docs_count: number;
  images_count: number;
  videos_count: number;
  total_bytes: number;
  files: { path: string; rel_path: string; media_kind: string; ext: string; byte_size: number; supported: boolean }[];
}
interface Job {
  id: string;
  root_path: string;
  status: string;
  processed_files: number;
  pii_tokens_count: number;
  secrets_redacted_count: number;
  contacts_created: number;
}
interface EntityLink {
  id: string;
  anon_token: string;
  display_label: string;
  entity_kind: string;
}
interface Progress {
  files_done: number;
  total_files: number;
  current_file: string;
}

type FaceModule = typeof import("./face-redaction");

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
  const { tr, trf } = useI18n();
  const toast = props.showToast;
  const cached = useMemo(
    () =>
      readViewCache<{ caps: Capabilities | null; jobs: Job[]; items: AnonimItem[]; links: EntityLink[] }>(kCacheKey),
    [],
  );
  const [tab, setTab] = useState<Tab>("scan");
  const [caps, setCaps] = useState<Capabilities | null>(cached?.caps ?? null);
  const [jobs, setJobs] = useState<Job[]>(cached?.jobs ?? []);
  const [items, setItems] = useState<AnonimItem[]>(cached?.items ?? []);
  const [links, setLinks] = useState<EntityLink[]>(cached?.links ?? []);
  const [loaded, setLoaded] = useState(Boolean(cached));
  // The target starts on the handed-over entry, else on the file commander's folder.
  const [target, setTarget] = useState(
    () => withoutLocalScheme(props.moduleHandOver?.uri ?? "") || withoutLocalScheme(props.activeLocalUri ?? ""),
  );
  const [picked, setPicked] = useState<string[]>([]);
  const [picker, setPicker] = useState<"targets" | "output" | null>(null);
  const [scan, setScan] = useState<ScanResult | null>(null);
  const [options, setOptions] = useState<AnonimOptions>(DEFAULT_OPTIONS);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [query, setQuery] = useState("");
  const [media, setMedia] = useState<string>("all");
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [rehydrated, setRehydrated] = useState<string | null>(null);
  const [faces, setFaces] = useState<FaceModule | null>(null);
  const [probe, setProbe] = useState<FaceEngineProbe | null>(null);
  const [photo, setPhoto] = useState<{ image: HTMLImageElement; itemId: string | null; sourcePath: string } | null>(
    null,
  );
  const [boxes, setBoxes] = useState<FaceBox[]>([]);
  const [style, setStyle] = useState<RedactionStyle>("pixelate");
  const [block, setBlock] = useState(14);
  const [faceMode, setFaceMode] = useState<FaceMode>("all_faces");
  const [threshold, setThreshold] = useState(0.62);
  const [reference, setReference] = useState<HTMLImageElement | null>(null);
  const [savedPath, setSavedPath] = useState("");
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const dragRef = useRef<{ x: number; y: number } | null>(null);

  const load = useCallback(async () => {
    const [capsAnswer, jobsAnswer, itemsAnswer, linksAnswer] = await Promise.allSettled([
      api.anonimCapabilities(),
      api.anonimJobsList(),
      api.anonimItemsList({ query: { limit: 200 } }),
      api.anonimEntityLinks(),
    ]);
    const capsValue = capsAnswer.status === "fulfilled" ? (capsAnswer.value as Capabilities) : null;
    if (capsValue) {
      setOptions((current) => ({
        ...current,
        textModel: current.textModel || capsValue.text_models[0] || "",
        visionModel: current.visionModel || capsValue.vision_models[0] || "",
      }));
    }
    const jobList = jobsAnswer.status === "fulfilled" ? (jobsAnswer.value as Job[]) : [];
    const itemList = itemsAnswer.status === "fulfilled" ? (itemsAnswer.value as AnonimItem[]) : [];
    const linkList = linksAnswer.status === "fulfilled" ? (linksAnswer.value as EntityLink[]) : [];
    setCaps(capsValue);
    setJobs(jobList);
    setItems(itemList);
    setLinks(linkList);
    setLoaded(true);
    writeViewCache(kCacheKey, { caps: capsValue, jobs: jobList, items: itemList, links: linkList });
  }, []);
  useEffect(() => {
    void load();
    void import("./face-redaction").then((module) => {
      setFaces(module);
      setProbe(module.probeLocalFaceEngine());
    });
  }, [load]);

  // A run reports files done of total on the event channel while it works.
  useEffect(() => {
    if (!running) return;
    const socket = openSignalSocket("anonim", null, (message) => {
      const event = message as Progress & { type?: string };
      if (event.type === "anonim_progress") setProgress(event);
    });
    return () => socket.close();
  }, [running]);

  const setOption = <K extends keyof AnonimOptions>(key: K, value: AnonimOptions[K]) =>
    setOptions((current) => ({ ...current, [key]: value }));

  // The pre-scan of the given path and list, else of the picked paths, else of the target.
  const preScan = async (givenPath?: string, givenList?: string[]) => {
    const list = givenList ?? picked;
    const path = (givenPath ?? list[0] ?? target).trim();
    if (!path && list.length === 0) {
      toast(tr("Válassz ki egy fájlt vagy mappát a szkenneléshez.", "Select a file or folder to scan."));
      return;
    }
    const body: Record<string, unknown> = { path, include_subfolders: options.includeSubfolders };
    if (list.length) body.paths = list;
    try {
      setScan((await api.anonimScan({ body })) as ScanResult);
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  // A target handed over by the file commander replaces the picked paths and is pre-scanned.
  const appliedHandOver = useRef<typeof props.moduleHandOver>(undefined);
  const preScanRef = useRef(preScan);
  preScanRef.current = preScan;
  useEffect(() => {
    const handOver = props.moduleHandOver;
    if (handOver === appliedHandOver.current) return;
    appliedHandOver.current = handOver;
    const path = withoutLocalScheme(handOver?.uri ?? "");
    if (!path) return;
    setTarget(path);
    setPicked([]);
    setTab("scan");
    void preScanRef.current(path, []);
  }, [props.moduleHandOver]);
  const run = async () => {
    if (!(picked[0] ?? target).trim()) {
      toast(tr("Adj meg egy fájl vagy mappa útvonalat!", "Specify a file or folder path!"));
      return;
    }
    setRunning(true);
    setProgress(null);
    try {
      const answer = (await api.anonimProcess({ body: processBody(target, picked, options) })) as {
        items: AnonimItem[];
      };
      await load();
      if (answer.items.length) {
        setChosenId(answer.items[0].id);
        setTab("library");
      }
      toast(
        trf(
          "Palquinder kész: {0} fájl feldolgozva és anonimizálva!",
          "Palquinder completed: {0} files converted & anonymized!",
          [answer.items.length],
        ),
      );
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setRunning(false);
    }
  };

  const visible = filterItems(items, query, media);
  const chosen = visible.find((item) => item.id === chosenId) ?? (props.phone ? undefined : visible[0]);
  const choose = (id: string) => {
    setChosenId(id);
    setRehydrated(null);
  };
  const toggleRehydrate = async () => {
    if (!chosen) return;
    if (rehydrated !== null) {
      setRehydrated(null);
      return;
    }
    try {
      const answer = (await api.anonimItemRehydrate(chosen.id, { body: {} })) as { markdown_rehydrated: string };
      setRehydrated(answer.markdown_rehydrated);
      // A locked vault answers the tokens unchanged: that is not a rehydration.
      const unchanged = chosen.pii_tokens_count > 0 && answer.markdown_rehydrated === chosen.markdown_anonymized;
      toast(
        unchanged
          ? tr(
              "A Vault zárolva van — a kulcspár visszafejtéséhez előbb oldd fel a Vuduvuv Vaultot.",
              "Vault is locked — unlock VO Daduz to rehydrate PII tokens.",
            )
          : tr("Helyi Vault visszafejtés kész (audit naplózva).", "Local Vault rehydration ready (audited)."),
      );
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const remove = async () => {
    if (!chosen) return;
    try {
      await api.anonimItemDelete(chosen.id);
      setChosenId(null);
      await load();
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  // Faces found in the photo; in the target-person mode with a reference face, each is matched
  // against it and selected when similar enough.
  const detect = useCallback(
    async (image: HTMLImageElement, mode: FaceMode, referenceImage: HTMLImageElement | null) => {
      if (!faces) return;
      let found = await faces.detectFacesInImage(image);
      if (mode === "target_person" && referenceImage) {
        found = await faces.matchTargetPersonFaces(image, found, referenceImage, threshold);
      }
      setBoxes(found);
      if (!found.length)
        toast(
          tr(
            "Nem észleltünk automatikus arcot — húzz keretet kézzel a fotón!",
            "No faces auto-detected — drag a rectangle on the photo manually!",
          ),
        );
    },
    [faces, toast, tr, threshold],
  );
  const chooseFaceMode = (mode: FaceMode) => {
    setFaceMode(mode);
    if (mode === "all_faces") setBoxes((current) => current.map((box) => ({ ...box, selected: true })));
    else if (photo && reference) void detect(photo.image, mode, reference);
  };
  const openReference = (file: File) => {
    const reader = new FileReader();
    reader.onload = () => {
      const image = new Image();
      image.onload = () => {
        setReference(image);
        setFaceMode("target_person");
        if (photo) void detect(photo.image, "target_person", image);
      };
      image.onerror = () => toast(tr("A kép előnézete nem tölthető be.", "Could not load image preview."));
      image.src = String(reader.result);
    };
    reader.readAsDataURL(file);
  };
  const moveThreshold = (value: number) => {
    setThreshold(value);
    setBoxes((current) => reselectByThreshold(current, value));
  };
  const openPhoto = (src: string, itemId: string | null, sourcePath: string) => {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.onload = () => {
      setPhoto({ image, itemId, sourcePath });
      setSavedPath("");
      void detect(image, faceMode, reference);
    };
    image.onerror = () => toast(tr("A kép előnézete nem tölthető be.", "Could not load image preview."));
    image.src = src;
  };
  const openItemPhoto = async (item: AnonimItem) => {
    const { url, token } = await getConnection();
    setTab("faces");
    openPhoto(
      `${url}/api/anonim/media-preview?path=${encodeURIComponent(item.source_path)}&token=${encodeURIComponent(token)}`,
      item.id,
      item.source_path,
    );
  };
  const openLocalPhoto = (file: File) => {
    const reader = new FileReader();
    reader.onload = () => openPhoto(String(reader.result), null, file.name);
    reader.readAsDataURL(file);
  };

  // The preview: the photo, a mosaic or a dark fill over every selected box, and the outlines.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !photo) return;
    const { image } = photo;
    canvas.width = image.naturalWidth || 640;
    canvas.height = image.naturalHeight || 480;
    const context = canvas.getContext("2d");
    if (!context) return;
    context.drawImage(image, 0, 0);
    const size = Math.max(4, Math.min(48, Math.round(block)));
    for (const box of boxes) {
      if (!box.selected) continue;
      if (style === "solid") {
        context.fillStyle = "rgba(15, 23, 42, 0.92)";
        context.fillRect(box.x, box.y, box.w, box.h);
      } else {
        const sw = Math.max(2, Math.round(box.w / size));
        const sh = Math.max(2, Math.round(box.h / size));
        const small = document.createElement("canvas");
        small.width = sw;
        small.height = sh;
        small.getContext("2d")?.drawImage(image, box.x, box.y, box.w, box.h, 0, 0, sw, sh);
        context.imageSmoothingEnabled = false;
        context.drawImage(small, 0, 0, sw, sh, box.x, box.y, box.w, box.h);
        context.imageSmoothingEnabled = true;
      }
    }
    const line = Math.max(2, Math.round(canvas.width / 320));
    for (const box of boxes) {
      context.lineWidth = line;
      context.strokeStyle = box.selected ? "#10b981" : "#94a3b8";
      context.setLineDash(box.selected ? [] : [6, 4]);
      context.strokeRect(box.x, box.y, box.w, box.h);
      context.setLineDash([]);
      context.fillStyle = context.strokeStyle;
      context.font = `bold ${Math.max(12, Math.round(canvas.width / 45))}px sans-serif`;
      const similarity = box.similarity !== undefined ? ` ${Math.round(box.similarity * 100)}%` : "";
      context.fillText(`${box.selected ? "█" : "○"}${similarity}`, box.x, Math.max(12, box.y - 4));
    }
  }, [photo, boxes, style, block]);

  const canvasPoint = (event: React.PointerEvent<HTMLCanvasElement>) => {
    const canvas = event.currentTarget;
    const rect = canvas.getBoundingClientRect();
    return {
      x: ((event.clientX - rect.left) * canvas.width) / Math.max(1, rect.width),
      y: ((event.clientY - rect.top) * canvas.height) / Math.max(1, rect.height),
    };
  };
  const pointerUp = (event: React.PointerEvent<HTMLCanvasElement>) => {
    const start = dragRef.current;
    dragRef.current = null;
    if (!start) return;
    const end = canvasPoint(event);
    const dx = Math.abs(end.x - start.x);
    const dy = Math.abs(end.y - start.y);
    if (dx < 10 && dy < 10) {
      // A click toggles every box under it.
      setBoxes((current) =>
        current.map((box) =>
          end.x >= box.x && end.x <= box.x + box.w && end.y >= box.y && end.y <= box.y + box.h
            ? { ...box, selected: !box.selected }
            : box,
        ),
      );
    } else if (dx >= 12 && dy >= 12) {
      setBoxes((current) => [
        ...current,
        {
          id: `manual_${Date.now()}`,
          x: Math.round(Math.min(start.x, end.x)),
          y: Math.round(Math.min(start.y, end.y)),
          w: Math.round(dx),
          h: Math.round(dy),
          confidence: 1,
          selected: true,
          source: "manual",
        },
      ]);
    }
  };
  const saveRedacted = async () => {
    if (!photo || !faces) return;
    try {
      const png = faces.renderRedactedImageToPngBase64(photo.image, boxes, style, block);
      const body: Record<string, unknown> = {
        source_path: photo.sourcePath || "photo.png",
        image_base64_png: png,
        face_count: boxes.length,
        faces_redacted_count: boxes.filter((box) => box.selected).length,
        face_mode: faceMode,
      };
      if (photo.itemId) body.item_id = photo.itemId;
      if (options.outputDir.trim()) body.output_dir = options.outputDir.trim();
      const answer = (await api.anonimImageSaveRedacted({ body })) as { redacted_image_path: string };
      setSavedPath(answer.redacted_image_path);
      await load();
      toast(
        trf("Kikockázott, EXIF-mentes kép elmentve: {0}", "Redacted EXIF-free photo saved: {0}", [
          answer.redacted_image_path,
        ]),
      );
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const tabs: Array<[Tab, string]> = [
    ["scan", tr("Szkennelés", "Scan")],
    ["library", tr("Könyvtár", "Library")],
    ["faces", tr("Arckockázó", "Face pixelator")],
    ["contacts", tr("Entitások", "Entities")],
  ];
  const videoLabel = caps?.has_ffmpeg
    ? caps.has_whisper_cli
      ? tr("Teljes lokális videó-átírás", "Full local video transcription")
      : tr("Kockakinyerés kész (Whisper hiányzik)", "Frame extract ready (no Whisper)")
    : tr("Nincs ffmpeg", "No ffmpeg");

  if (!loaded && items.length === 0) return <LoadingPlaceholder moduleId="palquinder" />;

  return (
    <div className="aq-view" data-testid="palquinder-view">
      <div className="aq-head">
        <div className="pj-tabs">
          {tabs.map(([id, label]) => (
            <button key={id} data-testid={`aq-tab-${id}`} className={tab === id ? "on" : ""} onClick={() => setTab(id)}>
              {label}
            </button>
          ))}
        </div>
        <span className="aq-muted">
          {jobs.length} {tr("futás", "runs")} · {items.length} {tr("elem", "items")}
        </span>
      </div>

      {tab === "scan" && (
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
            <div className="aq-cards">
              <div className="aq-card">
                <strong>{tr("Lokális szövegmodell", "Local text model")}</strong>
                <span>
                  {caps?.ollama_online && caps.text_models.length
                    ? trf("Aktív ({0} modell)", "Online ({0} models)", [caps.text_models.length])
                    : tr("Beépített szabálymotor (offline)", "Built-in rule engine (offline)")}
                </span>
              </div>
              <div className="aq-card">
                <strong>{tr("Kép OCR / Vision", "Image OCR / Vision")}</strong>
                <span data-testid="aq-cap-ocr">
                  {caps?.vision_models[0] ??
                    (caps?.has_tesseract ? "Tesseract OCR" : tr("Nincs telepítve", "Not installed"))}
                </span>
              </div>
              <div className="aq-card">
                <strong>{tr("Videó", "Video")}</strong>
                <span data-testid="aq-cap-video">{videoLabel}</span>
              </div>
              <div className="aq-card">
                <strong>{tr("Arcfelismerő", "Face engine")}</strong>
                <span>{probe?.engineLabel ?? tr("Helyi Canvas", "Local Canvas")}</span>
              </div>
            </div>
            {caps?.warnings.map((warning) => (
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
              value={target}
              onChange={(e) => setTarget(e.target.value)}
            />
            <button
              className="pj-btn"
              data-testid="aq-pick"
              title={tr("Fájlok vagy mappák kiválasztása", "Choose files or folders")}
              onClick={() => setPicker("targets")}
            >
              <FolderOpen size={14} />
            </button>
            <button className="pj-btn" data-testid="aq-prescan" onClick={() => void preScan()}>
              <FolderSearch size={14} /> {tr("Előszkennelés", "Pre-Scan")}
            </button>
            <button className="pj-btn primary" data-testid="aq-run" disabled={running} onClick={() => void run()}>
              <Play size={14} /> {tr("Anonimizálás & .md átírás indítása", "Run Anonymize & .md Export")}
            </button>
          </div>
          {picked.length > 0 && (
            <div className="aq-chips" data-testid="aq-picked">
              {picked.map((path) => (
                <span key={path} className="aq-chip" data-testid="aq-picked-path">
                  {path}
                  <button
                    className="aq-chip-remove"
                    title={tr("Eltávolítás", "Remove")}
                    onClick={() => setPicked((list) => list.filter((item) => item !== path))}
                  >
                    <X size={11} />
                  </button>
                </span>
              ))}
            </div>
          )}
          {running && (
            <div className="aq-progress" data-testid="aq-progress">
              <div
                className="aq-progress-bar"
                style={{ width: `${progressPercent(progress?.files_done ?? 0, progress?.total_files ?? 0)}%` }}
              />
              <span>
                {progress
                  ? `${progress.files_done}/${progress.total_files} ${progress.current_file}`
                  : tr("Indul…", "Starting…")}
              </span>
            </div>
          )}
          {scan && (
            <div className="aq-scan" data-testid="aq-scan">
              {trf("{0} dokumentum · {1} kép · {2} videó", "{0} documents · {1} images · {2} videos", [
                scan.docs_count,
                scan.images_count,
                scan.videos_count,
              ])}{" "}
              · {formatBytes(scan.total_bytes)}
              <ul>
                {scan.files.slice(0, 60).map((file) => (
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
                    checked={Boolean(options[key])}
                    onChange={(e) => setOption(key, e.target.checked as never)}
                  />
                  {tr(hu, en)}
                </label>
              ))}
              {options.writeMd && (
                <>
                  <div className="pj-row">
                    <input
                      className="pj-input pj-grow"
                      data-testid="aq-output"
                      placeholder={tr("Kimeneti mappa", "Output folder")}
                      value={options.outputDir}
                      onChange={(e) => setOption("outputDir", e.target.value)}
                    />
                    <button
                      className="pj-btn"
                      data-testid="aq-output-pick"
                      title={tr("Kimeneti mappa kiválasztása", "Choose the output folder")}
                      onClick={() => setPicker("output")}
                    >
                      <FolderOpen size={14} />
                    </button>
                  </div>
                  <select
                    className="pj-input"
                    data-testid="aq-sensitivity"
                    aria-label={tr("Érzékenység", "Sensitivity")}
                    value={options.sensitivity}
                    onChange={(e) => setOption("sensitivity", e.target.value)}
                  >
                    {SENSITIVITIES.map((level) => (
                      <option key={level} value={level}>
                        {stateText(level, tr)}
                      </option>
                    ))}
                  </select>
                </>
              )}
            </fieldset>
            <fieldset>
              <legend>{tr("Kitakarás", "Redaction")}</legend>
              {options.useLocalLlm && (
                <div className="pj-row" data-testid="aq-models">
                  <select
                    className="pj-input"
                    data-testid="aq-text-model"
                    aria-label={tr("Szövegmodell", "Text model")}
                    value={options.textModel}
                    onChange={(e) => setOption("textModel", e.target.value)}
                  >
                    <option value="">{tr("Beépített szabályok", "Built-in rules")}</option>
                    {(caps?.text_models ?? []).map((model) => (
                      <option key={model} value={model}>
                        {model}
                      </option>
                    ))}
                  </select>
                  <select
                    className="pj-input"
                    data-testid="aq-vision-model"
                    aria-label={tr("Képmodell", "Vision model")}
                    value={options.visionModel}
                    onChange={(e) => setOption("visionModel", e.target.value)}
                  >
                    <option value="">{tr("Beépített OCR", "Built-in OCR")}</option>
                    {(caps?.vision_models ?? []).map((model) => (
                      <option key={model} value={model}>
                        {model}
                      </option>
                    ))}
                  </select>
                </div>
              )}
              {SWITCHES.map(([key, hu, en]) => (
                <label key={key}>
                  <input
                    type="checkbox"
                    data-testid={`aq-switch-${key}`}
                    checked={Boolean(options[key])}
                    onChange={(e) => setOption(key, e.target.checked as never)}
                  />
                  {tr(hu, en)}
                </label>
              ))}
              {options.businessSecrets && (
                <textarea
                  className="pj-input"
                  data-testid="aq-custom-terms"
                  placeholder={tr(
                    "Egyedi üzleti titkok (vessző vagy új sor)",
                    "Custom business secrets (comma or new line)",
                  )}
                  value={options.customTerms}
                  onChange={(e) => setOption("customTerms", e.target.value)}
                />
              )}
            </fieldset>
          </div>
          {jobs.length > 0 && (
            <div className="aq-runs" data-testid="aq-runs">
              <strong>{tr("Legutóbbi futások", "Recent runs")}</strong>
              <ul>
                {jobs.slice(0, 6).map((job) => (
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
      {picker && (
        <Suspense fallback={null}>
          <FilePicker
            mode={picker === "targets" ? "both" : "folder"}
            multiple={picker === "targets"}
            returnFormat="path"
            title={
              picker === "targets"
                ? tr("Fájlok vagy mappák kiválasztása", "Choose files or folders")
                : tr("Kimeneti mappa kiválasztása", "Choose the output folder")
            }
            initialUri={picker === "targets" ? target : options.outputDir}
            onClose={() => setPicker(null)}
            onSelect={(path) => {
              setPicker(null);
              if (picker === "output") {
                setOption("outputDir", path);
                return;
              }
              setPicked([path]);
              void preScan(path, [path]);
            }}
            onSelectMultiple={(paths) => {
              setPicker(null);
              if (picker === "output" || paths.length === 0) return;
              setPicked(paths);
              void preScan(paths[0], paths);
            }}
          />
        </Suspense>
      )}

      {tab === "library" && (
        <div className="aq-body aq-library">
          <div className="pj-row">
            <input
              className="pj-input pj-grow"
              data-testid="aq-query"
              placeholder={tr("Keresés", "Search")}
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
            <select
              className="pj-input"
              data-testid="aq-media"
              value={media}
              onChange={(e) => setMedia(e.target.value)}
            >
              {MEDIA_FILTERS.map((kind) => (
                <option key={kind} value={kind}>
                  {kind}
                </option>
              ))}
            </select>
          </div>
          <div className="aq-split">
            <ul className="aq-list">
              {visible.map((item) => (
                <li
                  key={item.id}
                  data-testid="aq-item"
                  data-name={item.file_name}
                  className={chosen?.id === item.id ? "on" : ""}
                  onClick={() => choose(item.id)}
                >
                  <strong>{item.file_name}</strong>
                  <span className="aq-muted">
                    .{item.ext} · {item.pii_tokens_count} PII
                    {item.secrets_redacted_count ? ` · ${item.secrets_redacted_count} secret` : ""}
                    {item.faces_redacted_count ? ` · ${item.faces_redacted_count} faces` : ""}
                  </span>
                </li>
              ))}
              {visible.length === 0 && (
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
                    <button className="pj-btn" data-testid="aq-open-faces" onClick={() => void openItemPhoto(chosen)}>
                      <Eye size={14} /> {tr("Arckockázó", "Face pixelator")}
                    </button>
                  )}
                  {chosen.media_kind === "document" && (
                    <button className="pj-btn" data-testid="aq-rehydrate" onClick={() => void toggleRehydrate()}>
                      <ShieldCheck size={14} />{" "}
                      {rehydrated === null ? tr("Visszafejtés", "Rehydrate") : tr("Anonim nézet", "Anonymised view")}
                    </button>
                  )}
                  <button className="pj-btn danger" data-testid="aq-delete" onClick={() => void remove()}>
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
                  <MarkdownPreview content={rehydrated ?? chosen.markdown_anonymized} />
                </div>
              </div>
            )}
          </div>
        </div>
      )}

      {tab === "faces" && (
        <div className="aq-body">
          <div className="aq-muted" data-testid="aq-face-engine">
            {probe?.engineLabel ?? tr("Arcfelismerő betöltése…", "Loading face engine…")}
          </div>
          {probe?.warnings.map((warning) => (
            <div key={warning.code} className="aq-banner info">
              <strong>{tr(warning.titleHu, warning.titleEn)}</strong> {tr(warning.detailHu, warning.detailEn)}
            </div>
          ))}
          <div className="pj-row">
            <input
              type="file"
              accept="image/*"
              data-testid="aq-photo-file"
              onChange={(e) => e.target.files?.[0] && openLocalPhoto(e.target.files[0])}
            />
            <select
              className="pj-input"
              data-testid="aq-style"
              value={style}
              onChange={(e) => setStyle(e.target.value as RedactionStyle)}
            >
              <option value="pixelate">{tr("Kockázás", "Pixelate")}</option>
              <option value="blur">{tr("Elmosás", "Blur")}</option>
              <option value="solid">{tr("Kitakarás", "Solid")}</option>
            </select>
            <input
              type="range"
              min={6}
              max={36}
              value={block}
              aria-label={tr("Kockaméret", "Block size")}
              onChange={(e) => setBlock(Number(e.target.value))}
            />
            {photo && (
              <>
                <button className="pj-btn" onClick={() => void detect(photo.image, faceMode, reference)}>
                  {tr("Újrafelismerés", "Re-detect")}
                </button>
                <button className="pj-btn primary" data-testid="aq-save-redacted" onClick={() => void saveRedacted()}>
                  {tr("Kikockázott kép mentése (.anon.png)", "Save Redacted (.anon.png)")}
                </button>
              </>
            )}
          </div>
          <div className="pj-row" data-testid="aq-face-mode">
            <select
              className="pj-input"
              data-testid="aq-face-mode-select"
              value={faceMode}
              onChange={(e) => chooseFaceMode(e.target.value as FaceMode)}
            >
              <option value="all_faces">{tr("Minden arc", "All faces")}</option>
              <option value="target_person">{tr("Csak a célszemély", "Target person only")}</option>
            </select>
            {faceMode === "target_person" && (
              <>
                <label className="aq-muted">
                  {tr("Referenciaarc", "Reference face")}{" "}
                  <input
                    type="file"
                    accept="image/*"
                    data-testid="aq-reference-file"
                    onChange={(e) => e.target.files?.[0] && openReference(e.target.files[0])}
                  />
                </label>
                <label className="aq-muted">
                  {trf("Egyezési küszöb: {0}%", "Match threshold: {0}%", [Math.round(threshold * 100)])}{" "}
                  <input
                    type="range"
                    min={0.45}
                    max={0.88}
                    step={0.03}
                    value={threshold}
                    data-testid="aq-threshold"
                    onChange={(e) => moveThreshold(Number(e.target.value))}
                  />
                </label>
              </>
            )}
          </div>
          {photo ? (
            <canvas
              ref={canvasRef}
              className="aq-canvas"
              data-testid="aq-canvas"
              data-faces={boxes.length}
              data-selected={boxes.filter((box) => box.selected).length}
              data-matched={boxes.filter((box) => box.similarity !== undefined).length}
              onPointerDown={(e) => (dragRef.current = canvasPoint(e))}
              onPointerUp={pointerUp}
            />
          ) : (
            <div className="aq-muted">{tr("Tölts be egy fotót a kockázáshoz.", "Load a photo to pixelate.")}</div>
          )}
          {savedPath && (
            <div className="aq-banner ok" data-testid="aq-saved">
              {tr("Kikockázott kép mentve (EXIF eltávolítva)", "Redacted photo saved (EXIF stripped)")}: {savedPath}
            </div>
          )}
        </div>
      )}

      {tab === "contacts" && (
        <div className="aq-body">
          <ul className="aq-list" data-testid="aq-links">
            {links.map((link) => (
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
