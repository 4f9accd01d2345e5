// Screen capture and the annotation studio (module `omberlayne`): screenshots through the local
// service (one display, all displays side by side, a scrolling capture of appended slices),
// screen video recorded in the page, and a layered editor with nine tools, selection, an
// inspector and 30 undo steps. Results leave as PNG, multi-page PDF or layered PSD (which the
// studio opens again), saved on the machine, sent to the clipboard history, filed as a project
// ticket or attached to a note.
import { useRef, type ReactNode } from "react";
import { useModalDialog } from "../../components/dialog-focus";
import { Camera, Download, FileImage, FolderOpen, Redo2, Square, Undo2, Video } from "lucide-react";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { StudioSidebar } from "./StudioSidebar";
import { duplicateShape, kPalette, kTools, redo, removeShape, reorderShape, undo, type Tool } from "./studio-document";
import { downloadBytes } from "./studio-export";
import { bytesToBase64 } from "./studio-render";
import { useOmberlayne, errorText } from "./useOmberlayne";
import "../projects/projects.css";
import "./capture.css";

export default function OmberlayneView(props: ModuleViewProps) {
  const {
    tr,
    trf,
    toast,
    mobile,
    history,
    setHistory,
    size,
    baseName,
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
    submitHandOff,
    openFile,
    blankCanvas,
    layerEdit,
    tall,
  } = useOmberlayne(props);
  const fileInput = (
    <label className="pj-btn">
      <FolderOpen size={14} /> {tr("Kép / PSD megnyitása", "Open image / PSD")}
      <input
        type="file"
        hidden
        accept="image/*,.psd"
        data-testid="om-open-file"
        onChange={(e) => {
          void openFile(e.target.files?.[0]);
          e.target.value = "";
        }}
      />
    </label>
  );

  return (
    <div className="om-view" data-testid="omberlayne-view">
      <div className="pj-row om-bar">
        {mobile ? (
          <>
            {fileInput}
            <label className="pj-btn">
              <Camera size={14} /> {tr("Fotó", "Photo")}
              <input
                type="file"
                hidden
                accept="image/*"
                capture="environment"
                onChange={(e) => void openFile(e.target.files?.[0])}
              />
            </label>
            <button className="pj-btn" onClick={blankCanvas}>
              {tr("Üres rajztábla", "Blank canvas")}
            </button>
          </>
        ) : (
          <>
            <select
              className="pj-input"
              data-testid="om-display-select"
              aria-label={tr("Kijelző", "Display")}
              value={display}
              onChange={(e) => setDisplay(Number(e.target.value))}
            >
              {(displays.length ? displays : [{ index: 0, name: tr("Kijelző", "Display"), width: 0, height: 0 }]).map(
                (d, i) => (
                  <option key={i} value={i + 1}>
                    {d.name} ({d.width}×{d.height})
                  </option>
                ),
              )}
            </select>
            <button
              className="pj-btn primary"
              data-testid="om-capture-display"
              disabled={capturing}
              onClick={() => void capture("display", false)}
            >
              <Camera size={14} /> {tr("Kijelző", "Display")}
            </button>
            <button
              className="pj-btn"
              data-testid="om-capture-all"
              disabled={capturing}
              onClick={() => void capture("all_displays", false)}
            >
              {tr("Összes kijelző", "All displays")}
            </button>
            <button className="pj-btn" disabled={capturing} onClick={() => void capture("window", false)}>
              {tr("Ablak", "Window")}
            </button>
            <button
              className="pj-btn"
              data-testid="om-capture-region"
              disabled={capturing}
              onClick={() => void capture("region", false)}
            >
              {tr("Terület", "Region")}
            </button>
            <button className="pj-btn" data-testid="om-scroll" disabled={capturing} onClick={scrollingCapture}>
              {scrolling ? tr("Következő szelet", "Next slice") : tr("Görgetett", "Scrolling")}
            </button>
            {scrolling && (
              <button className="pj-btn" onClick={() => setScrolling(false)}>
                {tr("Kész", "Done")}
              </button>
            )}
            <button className="pj-btn" data-testid="om-latest" onClick={() => void openLatest()}>
              <FileImage size={14} /> {tr("Legutóbbi", "Latest")}
            </button>
            {fileInput}
            {recording ? (
              <button className="pj-btn danger" data-testid="om-record-stop" onClick={stopRecording}>
                <Square size={14} /> {trf("REC {0}s · Állj", "REC {0}s · Stop", [seconds])}
              </button>
            ) : (
              <button className="pj-btn" data-testid="om-record" onClick={() => void startRecording()}>
                <Video size={14} /> {tr("Videó", "Video")}
              </button>
            )}
          </>
        )}
      </div>

      {video && (
        <div className="pj-row om-video" data-testid="om-video">
          <video src={video.url} controls className="om-video-preview" />
          <button
            className="pj-btn"
            onClick={async () => {
              try {
                const bytes = new Uint8Array(await video.blob.arrayBuffer());
                const saved = (await api.omberlayneSave({
                  body: { filename: `${baseName}.webm`, base64_data: bytesToBase64(bytes) },
                })) as { saved_path: string };
                toast(trf("Videó elmentve: {0}", "Saved video: {0}", [saved.saved_path]));
              } catch (failure) {
                toast(errorText(failure));
              }
            }}
          >
            {tr("Mentés", "Save")}
          </button>
          <button className="pj-btn" onClick={() => downloadBytes(video.blob, `${baseName}.webm`, "video/webm")}>
            <Download size={14} /> {tr("Letöltés", "Download")}
          </button>
          <button
            className="pj-btn"
            onClick={() => {
              URL.revokeObjectURL(video.url);
              setVideo(null);
            }}
          >
            {tr("Elvetés", "Discard")}
          </button>
        </div>
      )}

      {!history ? (
        <div className="om-empty" data-testid="om-empty">
          <Camera size={40} />
          <p>{tr("Készíts képernyőképet, vagy nyiss meg egy képet.", "Take a screenshot or open an image.")}</p>
          {!mobile && (
            <div className="pj-row">
              <button className="pj-btn primary" onClick={() => void capture("region", false)}>
                {tr("Terület", "Region")}
              </button>
              <button className="pj-btn" onClick={() => void capture("display", false)}>
                {tr("Teljes kijelző", "Full display")}
              </button>
            </div>
          )}
        </div>
      ) : (
        <div className="om-studio">
          <div className="om-main">
            <div className="pj-row om-tools" data-testid="om-tools">
              {kTools.map((t) => (
                <button
                  key={t}
                  className={`pj-btn ${tool === t ? "on" : ""}`}
                  data-testid={`om-tool-${t}`}
                  aria-pressed={tool === t}
                  onClick={() => setTool(t)}
                >
                  {toolName(t, tr)}
                </button>
              ))}
              <span className="om-sep" />
              {kPalette.map((c) => (
                <button
                  key={c}
                  className={`om-swatch ${color === c ? "on" : ""}`}
                  style={{ background: c }}
                  title={c}
                  onClick={() => pickColor(c)}
                />
              ))}
              <input
                type="color"
                className="om-color"
                value={color}
                onChange={(e) => pickColor(e.target.value.toUpperCase())}
              />
              <label className="om-range">
                {tr("Vonal", "Stroke")}
                <input
                  type="range"
                  min={2}
                  max={18}
                  value={stroke}
                  onChange={(e) => setStroke(Number(e.target.value))}
                />
              </label>
              {tool === "step" && (
                <label className="om-range">
                  {tr("Lépés", "Step")}
                  <input
                    type="range"
                    min={14}
                    max={64}
                    value={stepRadius}
                    onChange={(e) => setStepRadius(Number(e.target.value))}
                  />
                </label>
              )}
              {tool === "text" && (
                <label className="om-range">
                  {tr("Betű", "Font")}
                  <input
                    type="range"
                    min={14}
                    max={96}
                    value={textSize}
                    onChange={(e) => setTextSize(Number(e.target.value))}
                  />
                </label>
              )}
              <span className="om-sep" />
              <button
                className="pj-btn"
                data-testid="om-undo"
                disabled={!history.past.length}
                onClick={() => setHistory(undo(history))}
              >
                <Undo2 size={14} />
              </button>
              <button
                className="pj-btn"
                data-testid="om-redo"
                disabled={!history.future.length}
                onClick={() => setHistory(redo(history))}
              >
                <Redo2 size={14} />
              </button>
            </div>
            <div className="pj-row om-exports">
              <input
                className="pj-input"
                data-testid="om-base-name"
                value={baseName}
                onChange={(e) => setBaseName(e.target.value)}
              />
              <button className="pj-btn" data-testid="om-export-png" onClick={exportPng}>
                PNG
              </button>
              <button className="pj-btn" data-testid="om-export-pdf" onClick={exportPdf}>
                PDF
              </button>
              <button className="pj-btn" data-testid="om-export-psd" onClick={exportPsd}>
                PSD
              </button>
              <button className="pj-btn primary" data-testid="om-save-local" onClick={() => void saveLocal()}>
                {tr("Mentés a gépre", "Save locally")}
              </button>
              <button className="pj-btn" data-testid="om-to-clipboard" onClick={() => void toClipboard()}>
                {tr("Vágólap-előzménybe", "To clipboard history")}
              </button>
              <button
                className="pj-btn"
                data-testid="om-to-ticket"
                onClick={() => {
                  setTicket((t) => ({ ...t, title: baseName }));
                  setHandOff("project");
                }}
              >
                {tr("Ticket", "Ticket")}
              </button>
              <button
                className="pj-btn"
                data-testid="om-to-note"
                onClick={() => {
                  setTicket((t) => ({ ...t, title: "", noteId: "" }));
                  setHandOff("note");
                }}
              >
                {tr("Jegyzethez", "To a note")}
              </button>
            </div>
            {tall && (
              <div className="om-hint" data-testid="om-tall-hint">
                {trf(
                  "Hosszú felvétel ({0}×{1}px): ajánlott többoldalas PDF formátumban menteni.",
                  "Tall capture ({0}×{1}px): multi-page PDF recommended.",
                  [size.width, size.height],
                )}
                <button className="pj-btn" onClick={exportPdf}>
                  PDF
                </button>
              </div>
            )}
            <div className="om-canvas-wrap">
              <canvas
                ref={canvasRef}
                className={`om-canvas tool-${tool}`}
                data-testid="om-canvas"
                data-width={size.width}
                data-height={size.height}
                width={size.width}
                height={size.height}
                onPointerDown={onPointerDown}
                onPointerMove={onPointerMove}
                onPointerUp={onPointerUp}
                onDoubleClick={onDoubleClick}
              />
            </div>
          </div>
          <StudioSidebar
            layers={layers}
            activeLayerId={activeLayerId}
            selected={selection}
            selectedShape={selectedShape}
            onSelectLayer={setActiveLayerId}
            onSelectShape={(layerId, id) => {
              setSelection({ layerId, shapeId: id });
              setActiveLayerId(layerId);
              setTool("select");
            }}
            onAddLayer={() => {
              const id = `shapes_${Date.now()}`;
              layerEdit((list) => [
                ...list,
                { id, name: `${tr("Réteg", "Layer")} ${list.length + 1}`, kind: "shapes", visible: true, shapes: [] },
              ]);
              setActiveLayerId(id);
            }}
            onToggleLayer={(id) =>
              layerEdit((list) => list.map((l) => (l.id === id ? { ...l, visible: !l.visible } : l)))
            }
            onDeleteLayer={(id) => {
              if (layers.length <= 1) return;
              layerEdit((list) => list.filter((l) => l.id !== id));
              if (selection?.layerId === id) setSelection(null);
              if (activeLayerId === id) setActiveLayerId(layers.find((l) => l.id !== id)!.id);
            }}
            onRemoveShape={(layerId, id) => {
              layerEdit((list) => removeShape(list, layerId, id));
              if (selection?.shapeId === id) setSelection(null);
            }}
            onChangeShape={changeSelected}
            onReorder={(step) =>
              selection && layerEdit((list) => reorderShape(list, selection.layerId, selection.shapeId, step))
            }
            onDuplicate={() => {
              if (!selection || !history) return;
              const copy = duplicateShape(history.present, selection.layerId, selection.shapeId);
              commit(copy.layers);
              if (copy.copyId) setSelection({ layerId: selection.layerId, shapeId: copy.copyId });
            }}
            onDelete={deleteSelected}
          />
        </div>
      )}

      {textDialog && (
        <CaptureDialog
          className="om-dialog"
          testId="om-text-dialog"
          label={tr("Szöveg", "Text")}
          onClose={() => setTextDialog(null)}
        >
          <input
            autoFocus
            className="pj-input"
            data-testid="om-text-input"
            value={textDialog.value}
            onChange={(e) => setTextDialog({ ...textDialog, value: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === "Enter") submitText();
              if (e.key === "Escape") setTextDialog(null);
            }}
          />
          <button className="pj-btn primary" data-testid="om-text-ok" onClick={submitText}>
            OK
          </button>
        </CaptureDialog>
      )}

      {handOff && (
        <CaptureDialog
          className="om-dialog om-handoff"
          testId="om-handoff"
          label={
            handOff === "project"
              ? tr("Ticket a projektbe", "Ticket to a project")
              : tr("Csatolás jegyzethez", "Attach to a note")
          }
          onClose={() => setHandOff(null)}
        >
          <h4>
            {handOff === "project"
              ? tr("Ticket a projektbe", "Ticket to a project")
              : tr("Csatolás jegyzethez", "Attach to a note")}
          </h4>
          {handOff === "project" ? (
            <>
              <select
                className="pj-input"
                data-testid="om-ticket-project"
                value={ticket.projectId}
                onChange={(e) => setTicket({ ...ticket, projectId: e.target.value })}
              >
                {projects.length === 0 && (
                  <option value="">
                    {tr("+ Automatikus: Support & Ticketek", "+ Auto-create: Support & Tickets")}
                  </option>
                )}
                {projects.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                  </option>
                ))}
              </select>
              <input
                className="pj-input"
                data-testid="om-ticket-title"
                value={ticket.title}
                onChange={(e) => setTicket({ ...ticket, title: e.target.value })}
              />
              <textarea
                className="pj-input"
                data-testid="om-ticket-description"
                value={ticket.description}
                onChange={(e) => setTicket({ ...ticket, description: e.target.value })}
              />
              <select
                className="pj-input"
                value={ticket.priority}
                onChange={(e) => setTicket({ ...ticket, priority: e.target.value })}
              >
                {["low", "normal", "high", "urgent"].map((p) => (
                  <option key={p} value={p}>
                    {p}
                  </option>
                ))}
              </select>
            </>
          ) : (
            <>
              <select
                className="pj-input"
                data-testid="om-note-select"
                value={ticket.noteId}
                onChange={(e) => setTicket({ ...ticket, noteId: e.target.value })}
              >
                <option value="">{tr("+ Új jegyzet", "+ New note")}</option>
                {notes.slice(0, 40).map((n) => (
                  <option key={n.id} value={n.id}>
                    {n.title}
                  </option>
                ))}
              </select>
              <input
                className="pj-input"
                placeholder={tr("Cím", "Title")}
                value={ticket.title}
                onChange={(e) => setTicket({ ...ticket, title: e.target.value })}
              />
            </>
          )}
          <div className="pj-row">
            <button
              className="pj-btn primary"
              data-testid="om-handoff-submit"
              disabled={busy}
              onClick={() => void submitHandOff()}
            >
              {tr("Küldés", "Submit")}
            </button>
            <button className="pj-btn" onClick={() => setHandOff(null)}>
              {tr("Mégse", "Cancel")}
            </button>
          </div>
        </CaptureDialog>
      )}
    </div>
  );
}

/** A dialog over the studio: it takes the focus, keeps Tab inside, closes on Escape and gives the
 *  focus back. */
function CaptureDialog(props: {
  className: string;
  testId: string;
  label: string;
  onClose: () => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, props.onClose);
  return (
    <div ref={box} className={props.className} role="dialog" aria-label={props.label} data-testid={props.testId}>
      {props.children}
    </div>
  );
}

function toolName(tool: Tool, tr: (hu: string, en: string) => string): string {
  switch (tool) {
    case "select":
      return tr("Kijelölés", "Select");
    case "arrow":
      return tr("Nyíl", "Arrow");
    case "rect":
      return tr("Téglalap", "Rectangle");
    case "ellipse":
      return tr("Ellipszis", "Ellipse");
    case "pen":
      return tr("Toll", "Pen");
    case "highlighter":
      return tr("Kiemelő", "Highlighter");
    case "text":
      return tr("Szöveg", "Text");
    case "blur":
      return tr("Takarás", "Blur");
    case "step":
      return tr("Lépés", "Step");
  }
}
