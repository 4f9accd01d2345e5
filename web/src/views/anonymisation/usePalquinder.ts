// The anonymisation view's state: capabilities, jobs, the library, entity links and the scan
// settings, loaded from the service and kept in the view cache, with the actions that change them.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { anonimMediaPreviewUrl, openSignalSocket } from "../../shell/addresses";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import {
  DEFAULT_OPTIONS,
  filterItems,
  processBody,
  reselectByThreshold,
  withoutLocalScheme,
  type AnonimItem,
  type FaceMode,
  type ProposedContact,
  type AnonimOptions,
} from "./anonymisation-rules";
import type { FaceBox, FaceEngineProbe, RedactionStyle } from "./face-redaction";
import { orToastFailure } from "../../components/toast-failure";
import { useToastedAction } from "../../components/useToastedAction";
import { errorText } from "../../components/error-text";
import { GONE_RECORD_TEXT, isGoneRecord } from "../../helpers/stale-record";
import { useKeptState } from "../../helpers/kept-state";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/anonymisation-names";

const kCacheKey = "palquinder_v1";
export type Tab = "scan" | "library" | "faces" | "contacts";

export interface Capabilities {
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
export interface ScanResult {
  docs_count: number;
  images_count: number;
  videos_count: number;
  total_bytes: number;
  files: { path: string; rel_path: string; media_kind: string; ext: string; byte_size: number; supported: boolean }[];
}
export interface Job {
  id: string;
  root_path: string;
  status: string;
  processed_files: number;
  pii_tokens_count: number;
  secrets_redacted_count: number;
  contacts_created: number;
}
export interface EntityLink {
  id: string;
  anon_token: string;
  display_label: string;
  entity_kind: string;
}
export interface Progress {
  files_done: number;
  total_files: number;
  current_file: string;
}

export type FaceModule = typeof import("./face-redaction");

export type Palquinder = ReturnType<typeof usePalquinder>;

export function usePalquinder(props: ModuleViewProps) {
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
  const [itemsFailure, setItemsFailure] = useState<string | null>(null);
  const [links, setLinks] = useState<EntityLink[]>(cached?.links ?? []);
  const [loaded, setLoaded] = useState(Boolean(cached));
  // The target starts on the handed-over entry, else on the file commander's folder.
  // What the user typed, chose or drew (the run's options, a photo with its boxes) is there again
  // after a visit to another module.
  const [target, setTarget] = useKeptState(
    "palquinder.target",
    () => withoutLocalScheme(props.moduleHandOver?.uri ?? "") || withoutLocalScheme(props.activeLocalUri ?? ""),
  );
  const [picked, setPicked] = useKeptState<string[]>("palquinder.picked", []);
  const [picker, setPicker] = useState<"targets" | "output" | null>(null);
  const [scan, setScan] = useState<ScanResult | null>(null);
  const [options, setOptions] = useKeptState<AnonimOptions>("palquinder.options", DEFAULT_OPTIONS);
  const runAction = useToastedAction(toast);
  const running = runAction.busy;
  const scanAction = useToastedAction(toast);
  const saveAction = useToastedAction(toast);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [query, setQuery] = useState("");
  const [media, setMedia] = useState<string>("all");
  const [chosenId, setChosenId] = useState<string | null>(null);
  // The last run's notices, and the contacts it found that the directory lacks (to confirm).
  const [runWarnings, setRunWarnings] = useState<string[]>([]);
  const [proposals, setProposals] = useState<{ jobId: string; entities: ProposedContact[] } | null>(null);
  // The rehydrated text with the item it belongs to: shown only while that item is the chosen one,
  // so a slow answer for an item left meanwhile never shows under another.
  const [rehydratedDoc, setRehydrated] = useState<{ id: string; text: string } | null>(null);
  const [faces, setFaces] = useState<FaceModule | null>(null);
  const [probe, setProbe] = useState<FaceEngineProbe | null>(null);
  const [photo, setPhoto] = useKeptState<{
    image: HTMLImageElement;
    itemId: string | null;
    sourcePath: string;
  } | null>("palquinder.photo", null);
  const [boxes, setBoxes] = useKeptState<FaceBox[]>("palquinder.boxes", []);
  const [style, setStyle] = useKeptState<RedactionStyle>("palquinder.style", "pixelate");
  const [block, setBlock] = useKeptState("palquinder.block", 14);
  const [faceMode, setFaceMode] = useKeptState<FaceMode>("palquinder.faceMode", "all_faces");
  const [threshold, setThreshold] = useKeptState("palquinder.threshold", 0.62);
  const [reference, setReference] = useKeptState<HTMLImageElement | null>("palquinder.reference", null);
  const [savedPath, setSavedPath] = useKeptState("palquinder.savedPath", "");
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
    // A library that could not be read says why, not that nothing was anonymised yet.
    setItemsFailure(itemsAnswer.status === "rejected" ? errorText(itemsAnswer.reason) : null);
    const linkList = linksAnswer.status === "fulfilled" ? (linksAnswer.value as EntityLink[]) : [];
    setCaps(capsValue);
    setJobs(jobList);
    setItems(itemList);
    setLinks(linkList);
    setLoaded(true);
    if (itemsAnswer.status === "fulfilled")
      writeViewCache(kCacheKey, { caps: capsValue, jobs: jobList, items: itemList, links: linkList });
  }, [setOptions]);
  useEffect(() => {
    void load();
    void import("./face-redaction").then((module) => {
      setFaces(module);
      void module.probeLocalFaceEngine().then(setProbe);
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
    await scanAction.run(async () => {
      setScan((await api.anonimScan({ body })) as ScanResult);
    });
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
  }, [props.moduleHandOver, setTarget, setPicked]);
  const run = async () => {
    if (!(picked[0] ?? target).trim()) {
      toast(tr("Adj meg egy fájl vagy mappa útvonalat!", "Specify a file or folder path!"));
      return;
    }
    setProgress(null);
    await runAction.run(async () => {
      const answer = (await api.anonimProcess({ body: processBody(target, picked, options) })) as {
        items: AnonimItem[];
        job?: { id: string; warnings?: string[] } | null;
        contacts_to_confirm?: ProposedContact[];
      };
      setRunWarnings(answer.job?.warnings ?? []);
      const found = answer.contacts_to_confirm ?? [];
      setProposals(found.length ? { jobId: answer.job?.id ?? "", entities: found } : null);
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
    });
  };

  const confirmAction = useToastedAction(toast);
  // The kept proposals made in the contacts, the run's items linked to them.
  const confirmContacts = async (chosen: ProposedContact[]) => {
    if (!proposals) return;
    await confirmAction.run(async () => {
      const answer = (await api.anonimContactsConfirm({
        body: { job_id: proposals.jobId, entities: chosen },
      })) as { created: number };
      setProposals(null);
      await load();
      toast(trf("{0} névjegy létrehozva.", "{0} contacts created.", [answer.created]));
    });
  };

  const visible = filterItems(items, query, media);
  const chosen = visible.find((item) => item.id === chosenId) ?? (props.phone ? undefined : visible[0]);
  const rehydrated = chosen && rehydratedDoc?.id === chosen.id ? rehydratedDoc.text : null;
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
    // An item deleted in another window is said to be gone, and the library is read again.
    const describe = (failure: unknown) => {
      if (!isGoneRecord(failure)) return errorText(failure);
      setChosenId(null);
      void load();
      return tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en);
    };
    await orToastFailure(
      toast,
      async () => {
        const answer = (await api.anonimItemRehydrate(chosen.id, { body: {} })) as { markdown_rehydrated: string };
        setRehydrated({ id: chosen.id, text: answer.markdown_rehydrated });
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
      },
      describe,
    );
  };
  const remove = async () => {
    if (!chosen) return;
    await orToastFailure(toast, async () => {
      await api.anonimItemDelete(chosen.id);
      setChosenId(null);
      await load();
    });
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
    [faces, toast, tr, threshold, setBoxes],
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
  // `previousPath` is where the photo's last redacted copy was saved (a library item's), else "".
  const openPhoto = (src: string, itemId: string | null, sourcePath: string, previousPath = "") => {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.onload = () => {
      setPhoto({ image, itemId, sourcePath });
      setSavedPath(previousPath);
      void detect(image, faceMode, reference);
    };
    image.onerror = () => toast(tr("A kép előnézete nem tölthető be.", "Could not load image preview."));
    image.src = src;
  };
  const openItemPhoto = async (item: AnonimItem) => {
    const address = await anonimMediaPreviewUrl(item.source_path);
    setTab("faces");
    openPhoto(address, item.id, item.source_path, item.redacted_image_path ?? "");
  };
  const openLocalPhoto = (file: File) => {
    const reader = new FileReader();
    reader.onload = () => openPhoto(String(reader.result), null, file.name);
    reader.readAsDataURL(file);
  };

  // The preview: the photo, a mosaic or a dark fill over every selected box, and the outlines.
  // Drawn again when the faces tab shows: its canvas is a new, blank one after another tab.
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
  }, [photo, boxes, style, block, tab]);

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
    await saveAction.run(async () => {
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
    });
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

  return {
    tr,
    trf,
    tab,
    setTab,
    caps,
    jobs,
    items,
    itemsFailure,
    reload: load,
    links,
    loaded,
    target,
    setTarget,
    picked,
    setPicked,
    picker,
    setPicker,
    scan,
    options,
    running,
    progress,
    query,
    setQuery,
    media,
    setMedia,
    rehydrated,
    probe,
    photo,
    boxes,
    style,
    setStyle,
    block,
    setBlock,
    faceMode,
    threshold,
    reference,
    savedPath,
    canvasRef,
    dragRef,
    setOption,
    preScan,
    run,
    visible,
    chosen,
    choose,
    back: () => {
      setChosenId(null);
      setRehydrated(null);
    },
    phone: props.phone,
    openContacts: () => props.onOpenModule?.("benthalursia"),
    runWarnings: runWarnings.map((warning) => serviceText(warning, tr)),
    dismissRunWarnings: () => setRunWarnings([]),
    proposals: proposals?.entities ?? null,
    confirmingContacts: confirmAction.busy,
    confirmContacts,
    dismissProposals: () => setProposals(null),
    openKnowledge: () => props.onOpenModule?.("ysmerwood"),
    scanning: scanAction.busy,
    saving: saveAction.busy,
    toggleRehydrate,
    remove,
    detect,
    chooseFaceMode,
    openReference,
    moveThreshold,
    openItemPhoto,
    openLocalPhoto,
    canvasPoint,
    pointerUp,
    saveRedacted,
    tabs,
    videoLabel,
  };
}
