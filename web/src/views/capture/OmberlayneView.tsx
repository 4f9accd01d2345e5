// Screen capture and the annotation studio (module `omberlayne`): screenshots through the local
// service (one display, all displays side by side, a scrolling capture of appended slices),
// screen video recorded in the page, and a layered editor with nine tools, selection, an
// inspector and 30 undo steps. Results leave as PNG, multi-page PDF or layered PSD (which the
// studio opens again), saved on the machine, sent to the clipboard history, filed as a project
// ticket or attached to a note.
import { Camera, Download, FileImage, FolderOpen, Redo2, Square, Undo2, Video } from "lucide-react";
import type { ReactNode } from "react";
import type { ModuleViewProps } from "../../shell/views";
import { StudioSidebar } from "./StudioSidebar";
import { StudioButtons, type StudioAction } from "./StudioButtons";
import { duplicateShape, kPalette, kToolNames, kTools, redo, removeShape, reorderShape, undo } from "./studio-document";
import { downloadBytes } from "./studio-export";
import { useOmberlayne } from "./useOmberlayne";
import "../projects/projects.css";
import "../../components/tool-row.css";
import "./capture.css";
import { Select } from "../../components/Select";
import { FormDialog } from "../../components/FormDialog";
import { TextArea, TextInput } from "../../components/TextInput";
import { ToggleButton } from "../../components/ToggleButton";

/** A button-styled label around a hidden file box; the box is emptied after each choice, so that
 *  choosing the same file again opens it again. */
function FileLabel({
  accept,
  capture,
  testId,
  onFile,
  children,
}: {
  accept: string;
  capture?: "environment";
  /** The test id, on the file box. */
  testId?: string;
  onFile: (file: File | undefined) => unknown;
  children: ReactNode;
}) {
  return (
    <label className="pj-btn">
      {children}
      <input
        type="file"
        hidden
        accept={accept}
        capture={capture}
        data-testid={testId}
        onChange={(e) => {
          void onFile(e.target.files?.[0]);
          e.target.value = "";
        }}
      />
    </label>
  );
}

export default function OmberlayneView(props: ModuleViewProps) {
  const studio = useOmberlayne(props);
  const { tr, trf, history, selection, textDialog, video } = studio;
  const fileInput = (testId: string) => (
    <FileLabel accept="image/*,.psd" testId={testId} onFile={studio.openFile}>
      <FolderOpen size={14} /> {tr("Kép / PSD megnyitása", "Open image / PSD")}
    </FileLabel>
  );
  // What a phone offers instead of capturing: an image or PSD, a camera photo, a blank canvas.
  const phoneOpeners = (where: "bar" | "empty") => (
    <>
      {fileInput(where === "bar" ? "om-open-file" : "om-empty-open-file")}
      <FileLabel
        accept="image/*"
        capture="environment"
        testId={where === "bar" ? "om-photo" : "om-empty-photo"}
        onFile={studio.openFile}
      >
        <Camera size={14} /> {tr("Fotó", "Photo")}
      </FileLabel>
      <button
        className="pj-btn"
        data-testid={where === "bar" ? "om-blank" : "om-empty-blank"}
        onClick={studio.blankCanvas}
      >
        {tr("Üres rajztábla", "Blank canvas")}
      </button>
    </>
  );

  const captureAs = (mode: string) => () => void studio.capture(mode, false);
  const captureButtons: StudioAction[] = [
    {
      testId: "om-capture-display",
      label: (
        <>
          <Camera size={14} /> {tr("Kijelző", "Display")}
        </>
      ),
      onClick: captureAs("display"),
      primary: true,
    },
    { testId: "om-capture-all", label: tr("Összes kijelző", "All displays"), onClick: captureAs("all_displays") },
    { label: tr("Ablak", "Window"), onClick: captureAs("window") },
    { testId: "om-capture-region", label: tr("Terület", "Region"), onClick: captureAs("region") },
  ];
  // Where the picture goes: the files, the machine, the clipboard history, a ticket or a note.
  const exports: StudioAction[] = [
    { testId: "om-export-png", label: "PNG", onClick: studio.exportPng },
    { testId: "om-export-pdf", label: "PDF", onClick: studio.exportPdf },
    { testId: "om-export-psd", label: "PSD", onClick: studio.exportPsd },
    {
      testId: "om-save-local",
      label: tr("Mentés a gépre", "Save locally"),
      onClick: () => void studio.saveLocal(),
      primary: true,
      disabled: studio.busy,
    },
    {
      testId: "om-to-clipboard",
      label: tr("Vágólap-előzménybe", "To clipboard history"),
      onClick: () => void studio.toClipboard(),
      disabled: studio.busy,
    },
    {
      testId: "om-to-ticket",
      label: tr("Ticket", "Ticket"),
      onClick: () => {
        studio.setTicket((t) => ({ ...t, title: studio.baseName }));
        studio.setHandOff("project");
      },
    },
    {
      testId: "om-to-note",
      label: tr("Jegyzethez", "To a note"),
      onClick: () => {
        studio.setTicket((t) => ({ ...t, title: "", noteId: "" }));
        studio.setHandOff("note");
      },
    },
  ];
  // The stroke width, and the size of the tool that has one.
  const sliders: Array<RangeProps & { shown: boolean }> = [
    { label: tr("Vonal", "Stroke"), min: 2, max: 18, value: studio.stroke, onValue: studio.setStroke, shown: true },
    {
      label: tr("Lépés", "Step"),
      min: 14,
      max: 64,
      value: studio.stepRadius,
      onValue: studio.setStepRadius,
      shown: studio.tool === "step",
    },
    {
      label: tr("Betű", "Font"),
      min: 14,
      max: 96,
      value: studio.textSize,
      onValue: studio.setTextSize,
      shown: studio.tool === "text",
    },
  ];

  return (
    <div className="view-column om-view" data-testid="omberlayne-view">
      <div className="pj-row om-bar">
        {studio.mobile ? (
          phoneOpeners("bar")
        ) : (
          <>
            <Select
              className="pj-input"
              testId="om-display-select"
              aria-label={tr("Kijelző", "Display")}
              value={String(studio.display)}
              onChange={(value) => studio.setDisplay(Number(value))}
              options={
                studio.displays.length
                  ? studio.displays.map((d, i) => ({
                      value: String(i + 1),
                      label: (
                        <>
                          {d.name} ({d.width}×{d.height})
                        </>
                      ),
                    }))
                  : // The service listed no display: the first is asked for, its size unknown.
                    [{ value: "1", label: tr("Kijelző", "Display") }]
              }
            />
            <StudioButtons actions={captureButtons} disabled={studio.capturing} />
            <button
              className="pj-btn"
              data-testid="om-scroll"
              disabled={studio.capturing}
              onClick={studio.scrollingCapture}
            >
              {studio.scrolling ? tr("Következő szelet", "Next slice") : tr("Görgetett", "Scrolling")}
            </button>
            {studio.scrolling && (
              <button className="pj-btn" onClick={() => studio.setScrolling(false)}>
                {tr("Kész", "Done")}
              </button>
            )}
            <button className="pj-btn" data-testid="om-latest" onClick={() => void studio.openLatest()}>
              <FileImage size={14} /> {tr("Legutóbbi", "Latest")}
            </button>
            {fileInput("om-open-file")}
            {studio.recording ? (
              <button className="pj-btn danger" data-testid="om-record-stop" onClick={studio.stopRecording}>
                <Square size={14} /> {trf("REC {0}s · Állj", "REC {0}s · Stop", [studio.seconds])}
              </button>
            ) : (
              <button className="pj-btn" data-testid="om-record" onClick={() => void studio.startRecording()}>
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
            data-testid="om-video-save"
            disabled={studio.busy}
            onClick={() => void studio.saveVideo(video.blob)}
          >
            {tr("Mentés", "Save")}
          </button>
          <button className="pj-btn" onClick={() => downloadBytes(video.blob, `${studio.baseName}.webm`, "video/webm")}>
            <Download size={14} /> {tr("Letöltés", "Download")}
          </button>
          <button
            className="pj-btn"
            onClick={() => {
              URL.revokeObjectURL(video.url);
              studio.setVideo(null);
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
          <div className="pj-row">
            {studio.mobile ? (
              phoneOpeners("empty")
            ) : (
              <StudioButtons
                actions={[
                  { label: tr("Terület", "Region"), onClick: captureAs("region"), primary: true },
                  { label: tr("Teljes kijelző", "Full display"), onClick: captureAs("display") },
                ]}
                disabled={studio.capturing}
              />
            )}
          </div>
        </div>
      ) : (
        <div className="om-studio">
          <div className="om-main">
            <div className="pj-row tool-row om-tools" data-testid="om-tools">
              {kTools.map((t) => (
                <ToggleButton
                  key={t}
                  className="pj-btn"
                  pressedClass="on"
                  testId={`om-tool-${t}`}
                  pressed={studio.tool === t}
                  onClick={() => studio.setTool(t)}
                >
                  {tr(...kToolNames[t])}
                </ToggleButton>
              ))}
              <span className="tool-sep om-sep" />
              {kPalette.map((c) => (
                <button
                  key={c}
                  className={`om-swatch ${studio.color === c ? "on" : ""}`}
                  style={{ background: c }}
                  title={c}
                  onClick={() => studio.pickColor(c)}
                />
              ))}
              <input
                type="color"
                className="om-color"
                value={studio.color}
                onChange={(e) => studio.pickColor(e.target.value.toUpperCase())}
              />
              {sliders.map(({ shown, ...slider }) => shown && <RangeControl key={slider.label} {...slider} />)}
              <span className="tool-sep om-sep" />
              {kSteps.map(({ testId, Icon, steps, step }) => (
                <button
                  key={testId}
                  className="pj-btn"
                  data-testid={testId}
                  disabled={!history[steps].length}
                  onClick={() => studio.setHistory(step(history))}
                >
                  <Icon size={14} />
                </button>
              ))}
            </div>
            <div className="pj-row om-exports">
              <TextInput
                className="pj-input"
                testId="om-base-name"
                value={studio.typedName}
                onValue={studio.setBaseName}
              />
              <StudioButtons actions={exports} />
            </div>
            {studio.tall && (
              <div className="om-hint" data-testid="om-tall-hint">
                {trf(
                  "Hosszú felvétel ({0}×{1}px): ajánlott többoldalas PDF formátumban menteni.",
                  "Tall capture ({0}×{1}px): multi-page PDF recommended.",
                  [studio.size.width, studio.size.height],
                )}
                <button className="pj-btn" onClick={studio.exportPdf}>
                  PDF
                </button>
              </div>
            )}
            <div className="om-canvas-wrap">
              <canvas
                ref={studio.canvasRef}
                className={`om-canvas tool-${studio.tool}`}
                data-testid="om-canvas"
                data-width={studio.size.width}
                data-height={studio.size.height}
                width={studio.size.width}
                height={studio.size.height}
                onPointerDown={studio.onPointerDown}
                onPointerMove={studio.onPointerMove}
                onPointerUp={studio.onPointerUp}
                onDoubleClick={studio.onDoubleClick}
              />
            </div>
          </div>
          <StudioSidebar
            layersOpen={!studio.mobile}
            layers={studio.layers}
            activeLayerId={studio.activeLayerId}
            selected={selection}
            selectedShape={studio.selectedShape}
            onSelectLayer={studio.setActiveLayerId}
            onSelectShape={(layerId, id) => {
              studio.setSelection({ layerId, shapeId: id });
              studio.setActiveLayerId(layerId);
              studio.setTool("select");
            }}
            onAddLayer={() => {
              const id = `shapes_${Date.now()}`;
              studio.layerEdit((list) => [
                ...list,
                { id, name: `${tr("Réteg", "Layer")} ${list.length + 1}`, kind: "shapes", visible: true, shapes: [] },
              ]);
              studio.setActiveLayerId(id);
            }}
            onToggleLayer={(id) =>
              studio.layerEdit((list) => list.map((l) => (l.id === id ? { ...l, visible: !l.visible } : l)))
            }
            onDeleteLayer={(id) => {
              if (studio.layers.length <= 1) return;
              studio.layerEdit((list) => list.filter((l) => l.id !== id));
              if (selection?.layerId === id) studio.setSelection(null);
              if (studio.activeLayerId === id) studio.setActiveLayerId(studio.layers.find((l) => l.id !== id)!.id);
            }}
            onRemoveShape={(layerId, id) => {
              studio.layerEdit((list) => removeShape(list, layerId, id));
              if (selection?.shapeId === id) studio.setSelection(null);
            }}
            onChangeShape={studio.changeSelected}
            onReorder={(step) =>
              selection && studio.layerEdit((list) => reorderShape(list, selection.layerId, selection.shapeId, step))
            }
            onDuplicate={() => {
              if (!selection || !history) return;
              const copy = duplicateShape(history.present, selection.layerId, selection.shapeId);
              studio.commit(copy.layers);
              if (copy.copyId) studio.setSelection({ layerId: selection.layerId, shapeId: copy.copyId });
            }}
            onDelete={studio.deleteSelected}
          />
        </div>
      )}

      {textDialog && (
        <FormDialog
          title={tr("Szöveg", "Text")}
          testId="om-text-dialog"
          busy={false}
          onClose={() => studio.setTextDialog(null)}
          onSubmit={studio.submitText}
          submitLabel="OK"
          submitTestId="om-text-ok"
        >
          <TextInput
            autoFocus
            className="pj-input"
            testId="om-text-input"
            value={textDialog.value}
            onValue={(value) => studio.setTextDialog({ ...textDialog, value })}
          />
        </FormDialog>
      )}

      {studio.handOff && (
        <FormDialog
          title={
            studio.handOff === "project"
              ? tr("Ticket a projektbe", "Ticket to a project")
              : tr("Csatolás jegyzethez", "Attach to a note")
          }
          testId="om-handoff"
          busy={studio.busy}
          onClose={() => studio.setHandOff(null)}
          onSubmit={() => void studio.submitHandOff()}
          submitLabel={tr("Küldés", "Submit")}
          submitTestId="om-handoff-submit"
        >
          {studio.handOff === "project" ? (
            <>
              <Select
                className="pj-input"
                testId="om-ticket-project"
                value={studio.ticket.projectId}
                onChange={(projectId) => studio.setTicket({ ...studio.ticket, projectId })}
                options={
                  studio.projects.length === 0
                    ? [
                        {
                          value: "",
                          label: tr("+ Automatikus: Support & Ticketek", "+ Auto-create: Support & Tickets"),
                        },
                      ]
                    : studio.projects.map((p) => ({ value: p.id, label: p.name }))
                }
              />
              <TextInput
                className="pj-input"
                testId="om-ticket-title"
                value={studio.ticket.title}
                onValue={(title) => studio.setTicket({ ...studio.ticket, title })}
              />
              <TextArea
                className="pj-input"
                testId="om-ticket-description"
                value={studio.ticket.description}
                onValue={(description) => studio.setTicket({ ...studio.ticket, description })}
              />
              <Select
                className="pj-input"
                value={studio.ticket.priority}
                onChange={(value) => studio.setTicket({ ...studio.ticket, priority: value })}
                testId="om-ticket-priority"
                options={kTicketPriorities.map(([value, hu, en]) => ({ value, label: tr(hu, en) }))}
              />
            </>
          ) : (
            <>
              <Select
                className="pj-input"
                testId="om-note-select"
                value={studio.ticket.noteId}
                onChange={(value) => studio.setTicket({ ...studio.ticket, noteId: value })}
                options={[
                  { value: "", label: tr("+ Új jegyzet", "+ New note") },
                  ...studio.notes.slice(0, 40).map((n) => ({ value: n.id, label: n.title })),
                ]}
              />
              <TextInput
                className="pj-input"
                placeholder={tr("Cím", "Title")}
                value={studio.ticket.title}
                onValue={(title) => studio.setTicket({ ...studio.ticket, title })}
              />
            </>
          )}
        </FormDialog>
      )}
    </div>
  );
}

// Undo and redo: each steps through its side of the history, and is off when that side is empty.
const kSteps = [
  { testId: "om-undo", Icon: Undo2, steps: "past", step: undo },
  { testId: "om-redo", Icon: Redo2, steps: "future", step: redo },
] as const;

interface RangeProps {
  label: string;
  min: number;
  max: number;
  value: number;
  onValue: (value: number) => void;
}

/** A labelled slider of the tool bar. */
function RangeControl(props: RangeProps) {
  return (
    <label className="om-range">
      {props.label}
      <input
        type="range"
        min={props.min}
        max={props.max}
        value={props.value}
        onChange={(e) => props.onValue(Number(e.target.value))}
      />
    </label>
  );
}

// A ticket's priorities, from the least to the most pressing, with their Hungarian and English names.
const kTicketPriorities: ReadonlyArray<readonly [string, string, string]> = [
  ["low", "Alacsony", "Low"],
  ["normal", "Normál", "Normal"],
  ["high", "Magas", "High"],
  ["urgent", "Sürgős", "Urgent"],
];
