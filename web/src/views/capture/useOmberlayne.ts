// The capture studio's state: the document with its undo history, the displays and captures,
// the drawing tools on the canvas, exports, saving and the hand-off to a project or note.
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { RequestFailure } from "../../shell/connection";
import type { ModuleViewProps } from "../../shell/views";
import {
  addShape,
  baseNameOf,
  findShape,
  freshHistory,
  hitTest,
  imageLayers,
  moveShape,
  pushHistory,
  redo,
  removeShape,
  shapeId,
  undo,
  updateShape,
  type History,
  type Layer,
  type Point,
  type Shape,
  type Tool,
} from "./studio-document";
import { keepStudioVideo, keptStudio } from "./kept-studio";
import { downloadBytes, openStudioFile, pdfFromCanvas, psdFromDocument } from "./studio-export";
import { bytesToBase64, loadImage, measureWith, renderDocument } from "./studio-render";
import type { NoteDto, ProjectDto } from "../../generated/records";
import { useToastedAction } from "../../components/useToastedAction";
import { orToastFailure } from "../../components/toast-failure";
import { errorText } from "../../components/error-text";

export { errorText };

export interface DisplayInfo {
  index: number;
  name: string;
  width: number;
  height: number;
}
export interface Capture {
  name: string;
  data_url: string;
}
export type ProjectRow = Pick<ProjectDto, "id" | "name">;
export type NoteRow = Pick<NoteDto, "id" | "title"> & Partial<Pick<NoteDto, "attachments">>;
export interface Drag {
  layerId: string;
  shapeId: string;
  start: Point;
  original: Shape;
  before: Layer[];
  moved: boolean;
}

// The last quick action acted on. The frame keeps handing the latest action to the view, also
// when the view is mounted again after a visit to another module; kept outside the view, the
// action is still acted on only once.
const handled = { nonce: null as number | null };

export function useOmberlayne(props: ModuleViewProps) {
  const { tr, trf, isHu } = useI18n();
  const english = !isHu;
  const toast = props.showToast;
  // Runs an action whose failure is toasted in the studio's wording.
  const toastFailures = (action: () => Promise<unknown>) => orToastFailure(toast, action, errorText);
  const mobile = props.phone;

  // The document left in this window by an earlier visit, if any.
  const [kept] = useState(keptStudio.read);
  const [history, setHistory] = useState<History | null>(kept?.history ?? null);
  const [size, setSize] = useState(kept?.size ?? { width: 1280, height: 720 });
  // The name field as typed, and the base name the files get: the typed one trimmed, else the
  // studio's default name (an emptied field made files called ".png" and ".psd", hidden ones).
  const [defaultName] = useState(() => kept?.defaultName ?? `omberlayne_${Date.now()}`);
  const [typedName, setBaseName] = useState(kept?.typedName ?? defaultName);
  const baseName = typedName.trim() || defaultName;
  const [activeLayerId, setActiveLayerId] = useState(kept?.activeLayerId ?? "shapes_1");
  const [tool, setTool] = useState<Tool>("arrow");
  const [color, setColor] = useState("#EF4444");
  const [stroke, setStroke] = useState(4);
  const [stepRadius, setStepRadius] = useState(24);
  const [textSize, setTextSize] = useState(26);
  const [nextStep, setNextStep] = useState(kept?.nextStep ?? 1);
  const [selection, setSelection] = useState<{ layerId: string; shapeId: string } | null>(null);
  const [drawing, setDrawing] = useState<Shape | null>(null);
  const [dragView, setDragView] = useState<Layer[] | null>(null);
  const [textDialog, setTextDialog] = useState<{
    x: number;
    y: number;
    value: string;
    layerId?: string;
    shapeId?: string;
  } | null>(null);
  const [displays, setDisplays] = useState<DisplayInfo[]>([]);
  const [display, setDisplay] = useState(1);
  const [capturing, setCapturing] = useState(false);
  const [scrolling, setScrolling] = useState(false);
  const [recording, setRecording] = useState(false);
  const [seconds, setSeconds] = useState(0);
  const [video, setVideo] = useState<{ blob: Blob; url: string } | null>(kept?.video ?? null);
  const [handOff, setHandOff] = useState<"project" | "note" | null>(null);
  const [projects, setProjects] = useState<ProjectRow[]>([]);
  const [notes, setNotes] = useState<NoteRow[]>([]);
  const [ticket, setTicket] = useState({ projectId: "", title: "", description: "", priority: "normal", noteId: "" });
  const { busy, run } = useToastedAction(toast);
  const [imagesVersion, setImagesVersion] = useState(0);

  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const images = useRef(new Map<string, HTMLImageElement>());
  const dragRef = useRef<Drag | null>(null);
  const recorder = useRef<MediaRecorder | null>(null);

  useEffect(
    () => keptStudio.write({ history, size, typedName, defaultName, activeLayerId, nextStep, video }),
    [history, size, typedName, defaultName, activeLayerId, nextStep, video],
  );

  const layers = useMemo(() => dragView ?? history?.present ?? [], [dragView, history]);
  const lookup = useCallback((url: string) => images.current.get(url), []);
  // The document as it leaves the editor (exports, saves, the top of an appended slice): drawn
  // afresh without the selection frame or a shape still being drawn, which belong to the editor.
  const renderClean = useCallback(() => {
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const ctx = canvas.getContext("2d");
    if (ctx) renderDocument(ctx, size.width, size.height, history?.present ?? [], lookup);
    return canvas;
  }, [history, size, lookup]);

  // Decode every raster layer's picture once; drawing waits for nothing.
  useEffect(() => {
    for (const layer of layers) {
      const url = layer.imageDataUrl;
      if (!url || images.current.has(url)) continue;
      void loadImage(url)
        .then((image) => {
          images.current.set(url, image);
          setImagesVersion((v) => v + 1);
        })
        .catch(() => undefined);
    }
  }, [layers]);

  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx || !history) return;
    const selected = selection ? findShape(layers, selection.layerId, selection.shapeId) : null;
    renderDocument(ctx, size.width, size.height, layers, lookup, { selected, drawing });
  }, [history, layers, size, selection, drawing, lookup, imagesVersion]);

  useEffect(() => {
    void (async () => {
      try {
        setDisplays((await api.omberlayneDisplays()) as DisplayInfo[]);
      } catch {
        /* displays stay unknown */
      }
      try {
        const list = await api.projectsList();
        setProjects(list);
        setTicket((t) => ({ ...t, projectId: t.projectId || list[0]?.id || "" }));
      } catch {
        /* no projects */
      }
      try {
        setNotes(await api.notesList());
      } catch {
        /* no notes */
      }
    })();
  }, []);

  const commit = useCallback((next: Layer[], before?: Layer[]) => {
    setHistory((h) => (h ? pushHistory(h, next, before) : freshHistory(next)));
  }, []);

  const startDocument = useCallback(
    (dataUrl: string, name: string, width: number, height: number) => {
      setBaseName(baseNameOf(name));
      setSize({ width, height });
      setNextStep(1);
      setSelection(null);
      setHistory(freshHistory(imageLayers(dataUrl, english)));
      setActiveLayerId("shapes_1");
    },
    [english],
  );

  const loadImageDocument = useCallback(
    async (dataUrl: string, name: string, append: boolean) => {
      const image = await loadImage(dataUrl);
      images.current.set(dataUrl, image);
      if (append && history) {
        const canvas = renderClean();
        const width = Math.max(size.width, image.naturalWidth);
        const height = size.height + image.naturalHeight;
        const joined = document.createElement("canvas");
        joined.width = width;
        joined.height = height;
        const ctx = joined.getContext("2d")!;
        ctx.fillStyle = "#ffffff";
        ctx.fillRect(0, 0, width, height);
        ctx.drawImage(canvas, 0, 0);
        ctx.drawImage(image, 0, size.height);
        const url = joined.toDataURL("image/png");
        images.current.set(url, await loadImage(url));
        setSize({ width, height });
        commit(imageLayers(url, english, `bg_${Date.now()}`, true));
        setActiveLayerId("shapes_1");
        toast(trf("Görgetett rész hozzáfűzve ({0}×{1}px)", "Appended scroll slice ({0}×{1}px)", [width, height]));
        return;
      }
      startDocument(dataUrl, name, image.naturalWidth, image.naturalHeight);
    },
    [commit, english, history, renderClean, size, startDocument, toast, trf],
  );

  const capture = useCallback(
    async (mode: string, append: boolean) => {
      setCapturing(true);
      try {
        // The selector shows displays from 1; the service counts them from 0.
        const answer = (await api.omberlayneCapture({ body: { mode, display_index: display - 1 } })) as {
          captures: Capture[];
        };
        const captures = answer.captures ?? [];
        if (captures.length === 0) {
          toast(tr("A felvétel megszakítva vagy üres.", "Capture cancelled."));
          return;
        }
        if (mode === "all_displays" && captures.length > 1) {
          const decoded = await Promise.all(captures.map((c) => loadImage(c.data_url)));
          const width = decoded.reduce((sum, image) => sum + image.naturalWidth, 0);
          const height = Math.max(...decoded.map((image) => image.naturalHeight));
          const joined = document.createElement("canvas");
          joined.width = width;
          joined.height = height;
          const ctx = joined.getContext("2d")!;
          let x = 0;
          for (const image of decoded) {
            ctx.drawImage(image, x, 0);
            x += image.naturalWidth;
          }
          await loadImageDocument(joined.toDataURL("image/png"), `monitors_${captures.length}`, append);
          toast(trf("{0} monitor rögzítve és összefűzve.", "Captured & stitched {0} displays.", [captures.length]));
          return;
        }
        await loadImageDocument(captures[0].data_url, captures[0].name, append);
        if (!append) toast(trf("Felvétel kész: {0}", "Captured: {0}", [captures[0].name]));
      } catch (failure) {
        toast(errorText(failure));
      } finally {
        setCapturing(false);
      }
    },
    [display, loadImageDocument, toast, tr, trf],
  );

  const scrollingCapture = () => {
    if (!scrolling || !history) {
      setScrolling(true);
      void capture("region", false);
    } else {
      void capture("region", true);
    }
  };

  const openLatest = useCallback(async () => {
    try {
      const latest = (await api.omberlayneLatest()) as { data_url: string; name?: string };
      await loadImageDocument(latest.data_url, latest.name || `omberlayne_${Date.now()}`, false);
      toast(
        tr(
          "Képernyőkép betöltve — rajzolhatsz rá, mentheted vagy beküldheted ticketként!",
          "Screenshot loaded — annotate, save, or submit as a ticket!",
        ),
      );
    } catch (failure) {
      // No capture yet is said in the interface's language (the service's words are English).
      toast(
        (failure as RequestFailure)?.status === 404
          ? tr("Még nincs legutóbbi Omberlayne felvétel.", "No recent Omberlayne capture found.")
          : errorText(failure),
      );
    }
  }, [loadImageDocument, toast, tr]);

  // Video: the screen with audio, through the browser, in 250 ms slices.
  const startRecording = useCallback(async () => {
    try {
      const stream = await navigator.mediaDevices.getDisplayMedia({ video: true, audio: true });
      const mime = MediaRecorder.isTypeSupported("video/webm;codecs=vp9") ? "video/webm;codecs=vp9" : "video/webm";
      const chunks: Blob[] = [];
      const media = new MediaRecorder(stream, { mimeType: mime });
      media.ondataavailable = (event) => event.data.size > 0 && chunks.push(event.data);
      media.onstop = () => {
        stream.getTracks().forEach((track) => track.stop());
        const blob = new Blob(chunks, { type: "video/webm" });
        const recorded = { blob, url: URL.createObjectURL(blob) };
        keepStudioVideo(recorded);
        setVideo(recorded);
        setRecording(false);
      };
      stream.getVideoTracks()[0]?.addEventListener("ended", () => media.state !== "inactive" && media.stop());
      media.start(250);
      recorder.current = media;
      setSeconds(0);
      setRecording(true);
    } catch (failure) {
      toast(trf("Videó felvétel indítási hiba: {0}", "Video recording start error: {0}", [errorText(failure)]));
    }
  }, [toast, trf]);
  const stopRecording = () => recorder.current?.state !== "inactive" && recorder.current?.stop();
  // Closing the view ends a recording that still runs, so the screen is not shared on unseen.
  useEffect(
    () => () => {
      const media = recorder.current;
      if (media && media.state !== "inactive") media.stop();
    },
    [],
  );
  useEffect(() => {
    if (!recording) return;
    const timer = setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => clearInterval(timer);
  }, [recording]);

  // Quick actions from the shell and other modules: each nonce once.
  const quick = props.quickAction;
  useEffect(() => {
    if (!quick || handled.nonce === quick.nonce) return;
    handled.nonce = quick.nonce;
    if (quick.action === "record") void startRecording();
    else if (quick.action === "capture") void capture("region", false);
    else if (quick.action === "capture_display") void capture("display", false);
    else if (quick.action === "open_latest") void openLatest();
  }, [quick, startRecording, capture, openLatest]);

  const selectedShape = selection ? findShape(layers, selection.layerId, selection.shapeId) : undefined;
  const measure = useMemo(() => {
    const ctx = document.createElement("canvas").getContext("2d");
    return ctx ? measureWith(ctx) : (text: string, font: number) => text.length * font * 0.6;
  }, []);

  const toCanvas = (event: ReactPointerEvent<HTMLCanvasElement>): Point => {
    const rect = event.currentTarget.getBoundingClientRect();
    return {
      x: ((event.clientX - rect.left) / Math.max(1, rect.width)) * size.width,
      y: ((event.clientY - rect.top) / Math.max(1, rect.height)) * size.height,
    };
  };

  const putShape = (shape: Shape) => {
    if (!history) return;
    const placed = addShape(history.present, activeLayerId, shape, english);
    commit(placed.layers);
    setActiveLayerId(placed.activeLayerId);
    setSelection({ layerId: placed.activeLayerId, shapeId: shape.id });
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (event.button !== 0 || !history) return;
    const point = toCanvas(event);
    if (tool === "select") {
      const hit = hitTest(history.present, point, measure);
      if (!hit) {
        setSelection(null);
        return;
      }
      setSelection(hit);
      setActiveLayerId(hit.layerId);
      const original = findShape(history.present, hit.layerId, hit.shapeId)!;
      dragRef.current = { ...hit, start: point, original, before: history.present, moved: false };
      event.currentTarget.setPointerCapture(event.pointerId);
      return;
    }
    if (tool === "text") {
      setTextDialog({ x: point.x, y: point.y, value: "" });
      return;
    }
    if (tool === "step") {
      putShape({
        id: shapeId(),
        tool: "step",
        color,
        size: stroke,
        x1: point.x,
        y1: point.y,
        stepRadius,
        stepNumber: nextStep,
      });
      setNextStep((n) => n + 1);
      return;
    }
    const base: Shape = { id: shapeId(), tool, color, size: stroke };
    setDrawing(
      tool === "pen" || tool === "highlighter"
        ? { ...base, points: [point] }
        : { ...base, x1: point.x, y1: point.y, x2: point.x, y2: point.y },
    );
    event.currentTarget.setPointerCapture(event.pointerId);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const point = toCanvas(event);
    const drag = dragRef.current;
    if (drag && history) {
      const dx = point.x - drag.start.x;
      const dy = point.y - drag.start.y;
      if (!drag.moved && Math.abs(dx) <= 1.5 && Math.abs(dy) <= 1.5) return;
      drag.moved = true;
      setDragView(updateShape(drag.before, drag.layerId, drag.shapeId, () => moveShape(drag.original, dx, dy)));
      return;
    }
    if (!drawing) return;
    setDrawing((shape) =>
      !shape
        ? shape
        : shape.points
          ? { ...shape, points: [...shape.points, point] }
          : { ...shape, x2: point.x, y2: point.y },
    );
  };

  const onPointerUp = () => {
    const drag = dragRef.current;
    if (drag) {
      dragRef.current = null;
      if (drag.moved && dragView) commit(dragView, drag.before);
      setDragView(null);
      return;
    }
    if (drawing) {
      putShape(drawing);
      setDrawing(null);
    }
  };

  const onDoubleClick = (event: React.MouseEvent<HTMLCanvasElement>) => {
    if (!history) return;
    const rect = event.currentTarget.getBoundingClientRect();
    const point = {
      x: ((event.clientX - rect.left) / Math.max(1, rect.width)) * size.width,
      y: ((event.clientY - rect.top) / Math.max(1, rect.height)) * size.height,
    };
    const hit = hitTest(history.present, point, measure);
    const shape = hit && findShape(history.present, hit.layerId, hit.shapeId);
    if (hit && shape?.tool === "text") {
      setTextDialog({ x: shape.x1 ?? 0, y: shape.y1 ?? 0, value: shape.text ?? "", ...hit });
    }
  };

  const submitText = () => {
    if (!textDialog || !history) return;
    const value = textDialog.value;
    if (value.trim()) {
      if (textDialog.layerId && textDialog.shapeId) {
        commit(updateShape(history.present, textDialog.layerId, textDialog.shapeId, (s) => ({ ...s, text: value })));
      } else {
        putShape({
          id: shapeId(),
          tool: "text",
          color,
          size: stroke,
          x1: textDialog.x,
          y1: textDialog.y,
          text: value,
          fontSize: textSize,
        });
      }
    }
    setTextDialog(null);
  };

  const changeSelected = (change: Partial<Shape>) => {
    if (!history || !selection) return;
    commit(updateShape(history.present, selection.layerId, selection.shapeId, (s) => ({ ...s, ...change })));
  };
  const deleteSelected = useCallback(() => {
    if (!history || !selection) return;
    commit(removeShape(history.present, selection.layerId, selection.shapeId));
    setSelection(null);
  }, [commit, history, selection]);

  const pickColor = (next: string) => {
    setColor(next);
    if (selection) changeSelected({ color: next });
  };

  // Keys, outside of text fields and drop-downs and while no dialog of the studio is open:
  // undo, redo, delete and Escape. A key pressed in the text or hand-off dialog belongs to the
  // dialog (its Escape closes it), never to the shape behind it.
  const dialogOpen = useRef(false);
  dialogOpen.current = textDialog !== null || handOff !== null;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (dialogOpen.current) return;
      const target = event.target as HTMLElement | null;
      if (target && (["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName) || target.isContentEditable)) return;
      const mod = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (mod && key === "z") {
        event.preventDefault();
        setHistory((h) => (h ? (event.shiftKey ? redo(h) : undo(h)) : h));
      } else if (mod && key === "y") {
        event.preventDefault();
        setHistory((h) => (h ? redo(h) : h));
      } else if (event.key === "Delete" || event.key === "Backspace") {
        deleteSelected();
      } else if (event.key === "Escape") {
        setSelection(null);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [deleteSelected]);

  // Exports and hand-offs.
  const pngDataUrl = () => renderClean().toDataURL("image/png");
  const exportPng = () => {
    renderClean().toBlob((blob) => blob && downloadBytes(blob, `${baseName}.png`, "image/png"), "image/png");
  };
  const exportPdf = () => {
    const { bytes, pages } = pdfFromCanvas(renderClean());
    if (pages === 0) {
      toast(tr("Nincs exportálható oldal.", "No pages to export."));
      return;
    }
    downloadBytes(bytes, `${baseName}.pdf`, "application/pdf");
    toast(trf("Többoldalas PDF mentve ({0} oldal): {1}.pdf", "Saved {0}-page PDF: {1}.pdf", [pages, baseName]));
  };
  const buildPsd = () => psdFromDocument(renderClean(), history?.present ?? [], lookup, english);
  const exportPsd = () => {
    const psd = buildPsd();
    downloadBytes(psd.bytes, `${baseName}.psd`, "image/vnd.adobe.photoshop");
    toast(
      trf("Layeres szerkeszthető PSD elmentve: {0}.psd ({1} réteg)", "Saved layered PSD: {0}.psd ({1} layers)", [
        baseName,
        psd.layers,
      ]),
    );
  };
  const savePng = async () =>
    (await api.omberlayneSave({ body: { filename: `${baseName}.png`, base64_data: pngDataUrl() } })) as {
      saved_path: string;
      local_uri: string;
    };
  // The saves and hand-overs run one at a time (`busy` disables their buttons), so a double click
  // writes one file or makes one clipboard item.
  const saveLocal = async () => {
    await run(async () => {
      const png = await savePng();
      await api.omberlayneSave({ body: { filename: `${baseName}.psd`, base64_data: bytesToBase64(buildPsd().bytes) } });
      toast(trf("Mentve PNG + layeres PSD: {0}", "Saved PNG + PSD locally: {0}", [png.saved_path]));
    });
  };
  const toClipboard = async () => {
    await run(async () => {
      const png = await savePng();
      await api.pellinorCreate({
        body: {
          kind: "image",
          title: `Omberlayne: ${baseName}`,
          content: png.local_uri,
          image_data: pngDataUrl(),
          source_app: "Omberlayne",
          tags: ["omberlayne"],
        },
      });
      toast(tr("Képernyőkép átadva a Pellinor-ba!", "Sent screenshot to Pellinor!"));
      props.onOpenModule?.("pellinor");
    });
  };
  const saveVideo = async (blob: Blob) => {
    await run(async () => {
      const bytes = new Uint8Array(await blob.arrayBuffer());
      const saved = (await api.omberlayneSave({
        body: { filename: `${baseName}.webm`, base64_data: bytesToBase64(bytes) },
      })) as { saved_path: string };
      toast(trf("Videó elmentve: {0}", "Saved video: {0}", [saved.saved_path]));
    });
  };
  const submitHandOff = async () => {
    await run(async () => {
      const png = await savePng();
      if (handOff === "project") {
        let projectId = ticket.projectId;
        if (!projectId) {
          const created = await api.projectsCreate({
            body: {
              name: tr("Support & Ticketek", "Support & Tickets"),
              description: tr("Omberlayne gyors ticketek", "Omberlayne quick tickets"),
            },
          });
          setProjects((list) => [...list, created]);
          projectId = created.id;
          setTicket((t) => ({ ...t, projectId }));
        }
        const parts = [
          ticket.description.trim(),
          `${tr("Omberlayne felvétel:", "Omberlayne capture:")} ${png.local_uri}`,
        ].filter(Boolean);
        const task = await api.projectsCreateTask(projectId, {
          body: {
            title: ticket.title.trim() || `Ticket: ${baseName}`,
            description: parts.join("\n\n"),
            priority: ticket.priority,
            attachments: [{ name: `${baseName}.png`, uri: png.local_uri, kind: "omberlayne_ticket" }],
            source_ref: "omberlayne_ticket",
          },
        });
        setHandOff(null);
        setTicket((t) => ({ ...t, description: "" }));
        toast(
          tr(
            "Ticket beküldve a Haldervinor-ba (fotó csatolva)!",
            "Ticket submitted to Haldervinor (screenshot attached)!",
          ),
        );
        if (props.onOpenProjectTask) props.onOpenProjectTask(projectId, task.id);
        else if (props.onOpenHaldervinor) props.onOpenHaldervinor(projectId);
        else props.onOpenModule?.("haldervinor");
      } else {
        const attachment = { id: `att_${Date.now()}`, name: `${baseName}.png`, uri: png.local_uri, kind: "omberlayne" };
        // The note as the service holds it now, not as listed when the view opened: the list
        // sent replaces the stored one, so an attachment added since (an earlier hand-off, another
        // window) would be lost. Its revision makes a change in between a refusal, not a loss.
        const note = (await api.notesList()).find((n) => n.id === ticket.noteId);
        if (note) {
          await api.notesUpdate(note.id, {
            body: { attachments: [...note.attachments, attachment], expected_updated_at_ms: note.updated_at_ms },
          });
        } else {
          await api.notesCreate({
            body: {
              title: ticket.title.trim() || `Omberlayne: ${baseName}`,
              body: `![${baseName}](${png.local_uri})`,
              attachments: [attachment],
            },
          });
        }
        setHandOff(null);
        toast(tr("Csatolva Wendolary jegyzethez!", "Attached to Wendolary!"));
        props.onOpenModule?.("wendolary");
      }
    });
  };

  const openFile = async (file: File | undefined) => {
    if (!file) return;
    await toastFailures(async () => {
      const opened = await openStudioFile(file, english);
      if (opened.kind === "editable") {
        setBaseName(opened.baseName);
        setSize({ width: opened.width, height: opened.height });
        setSelection(null);
        setNextStep(1);
        setHistory(freshHistory(opened.layers));
        setActiveLayerId((opened.layers.find((l) => l.kind === "shapes") ?? opened.layers[0]).id);
        toast(
          trf("Szerkeszthető réteges PSD betöltve ({0} réteg)!", "Loaded editable layered PSD ({0} layers)!", [
            opened.layers.length,
          ]),
        );
      } else {
        await loadImageDocument(opened.dataUrl, opened.name, false);
        if (file.name.toLowerCase().endsWith(".psd"))
          toast(tr("Külső PSD kép rétegként betöltve.", "Loaded external PSD image."));
      }
    });
  };

  const blankCanvas = () => {
    const canvas = document.createElement("canvas");
    canvas.width = 1080;
    canvas.height = 1440;
    const ctx = canvas.getContext("2d")!;
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, 1080, 1440);
    void loadImageDocument(canvas.toDataURL("image/png"), `canvas_${Date.now()}`, false).then(() =>
      toast(tr("Üres rajztábla létrehozva!", "Blank canvas created!")),
    );
  };

  const layerEdit = (change: (list: Layer[]) => Layer[]) => history && commit(change(history.present));
  const tall = history && size.height > 1.45 * size.width;

  return {
    tr,
    trf,
    toast,
    toastFailures,
    mobile,
    history,
    setHistory,
    size,
    baseName,
    typedName,
    setBaseName,
    activeLayerId,
    setActiveLayerId,
    tool,
    setTool,
    color,
    stroke,
    setStroke,
    stepRadius,
    setStepRadius,
    textSize,
    setTextSize,
    selection,
    setSelection,
    textDialog,
    setTextDialog,
    displays,
    display,
    setDisplay,
    capturing,
    scrolling,
    setScrolling,
    recording,
    seconds,
    video,
    setVideo,
    handOff,
    setHandOff,
    projects,
    notes,
    ticket,
    setTicket,
    busy,
    canvasRef,
    layers,
    commit,
    capture,
    scrollingCapture,
    openLatest,
    startRecording,
    stopRecording,
    selectedShape,
    onPointerDown,
    onPointerMove,
    onPointerUp,
    onDoubleClick,
    submitText,
    changeSelected,
    deleteSelected,
    pickColor,
    exportPng,
    exportPdf,
    exportPsd,
    saveLocal,
    toClipboard,
    saveVideo,
    submitHandOff,
    openFile,
    blankCanvas,
    layerEdit,
    tall,
  };
}
