// The conversation's other tabs: the meeting notes with the speaker log and the Markdown export,
// the shared whiteboard, and the linked project, folder and shared files.
import { Eraser, FolderOpen, Undo2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { SaveActionButton } from "../../helpers/SaveActionButton";
import { downloadText, saveFileToFolder } from "../../helpers/saveFile";
import { useI18n } from "../../i18n/I18nProvider";
import type { TalkChannel, TalkMessage } from "./chat-rules";
import { DictationBar, DictationButtons, type Dictation } from "./Dictation";
import { hasFiles, markdownFileName, roomMarkdown, speakerLine } from "./room-rules";
import { LabelledSelect } from "../../components/LabelledSelect";
import { OpenProjectButton } from "./ChatButtons";
import { LazyFilePicker } from "../../components/LazyFilePicker";

export function NotesTab(props: {
  channel: TalkChannel;
  notes: string;
  dirty: boolean;
  /** Whether a save of the notes is running: the save button waits for its answer. */
  saving?: boolean;
  onNotes: (text: string) => void;
  onSave: () => void;
  messages: TalkMessage[];
  dictation: Dictation;
  toast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const markdown = () => roomMarkdown(props.channel, props.notes, props.messages, tr);
  const fileName = markdownFileName(props.channel);
  return (
    <div className="chat-notes">
      <DictationBar dictation={props.dictation} target="notes" />
      <textarea data-testid="chat-notes" value={props.notes} onChange={(event) => props.onNotes(event.target.value)} />
      <div className="chat-form">
        <DictationButtons dictation={props.dictation} target="notes" />
        <button
          type="button"
          data-testid="chat-save-notes"
          disabled={!props.dirty || props.saving}
          onClick={props.onSave}
        >
          {tr("Mentés", "Save")}
        </button>
        <span data-testid="chat-export-md">
          <SaveActionButton
            fileName={fileName}
            label={tr("Mentés másként (.md)", "Save As (.md)")}
            onToast={props.toast}
            onSave={(folder, name, overwrite) =>
              saveFileToFolder({
                destDir: folder ?? undefined,
                fileName: name,
                contentText: markdown(),
                overwrite,
                defaultSubdir: "Quendrial-Murrowen",
                fallbackMime: "text/markdown;charset=utf-8",
              })
            }
            onBrowserDownload={() => downloadText(fileName, markdown(), "text/markdown;charset=utf-8")}
          />
        </span>
      </div>
      <div className="chat-section-title">{tr("Beszélők naplója", "Speaker log")}</div>
      <div className="chat-speaker-log" data-testid="chat-speaker-log">
        {props.messages.map((message) => (
          <div key={message.id}>{speakerLine(message)}</div>
        ))}
      </div>
    </div>
  );
}

export interface Stroke {
  id: string;
  tool: "pen" | "line" | "rect";
  color: string;
  size: number;
  points: Array<{ x: number; y: number }>;
  author: string;
}

export const kBoardColours = ["#1e293b", "#2563eb", "#dc2626", "#16a34a", "#d97706", "#9333ea"];

function drawStroke(context: CanvasRenderingContext2D, stroke: Stroke) {
  const points = Array.isArray(stroke.points) ? stroke.points : [];
  if (!points.length) return;
  context.strokeStyle = stroke.color;
  context.lineWidth = stroke.size || 3;
  context.lineCap = "round";
  context.lineJoin = "round";
  context.beginPath();
  const first = points[0];
  const last = points[points.length - 1];
  if (stroke.tool === "rect") context.strokeRect(first.x, first.y, last.x - first.x, last.y - first.y);
  else if (stroke.tool === "line") {
    context.moveTo(first.x, first.y);
    context.lineTo(last.x, last.y);
    context.stroke();
  } else {
    points.forEach((p, index) => (index ? context.lineTo(p.x, p.y) : context.moveTo(p.x, p.y)));
    context.stroke();
  }
}

export function WhiteboardTab(props: {
  channel: TalkChannel;
  strokes: Stroke[];
  author: string;
  onStroke: (stroke: Stroke) => void;
  onUndo: () => void;
  onClear: () => void;
}) {
  const { tr } = useI18n();
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const current = useRef<Stroke | null>(null);
  const [tool, setTool] = useState<Stroke["tool"]>("pen");
  const [color, setColor] = useState("#2563eb");
  const [size, setSize] = useState(3);
  const draw = useCallback(() => {
    const context = canvas.current?.getContext("2d");
    if (!context || !canvas.current) return;
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.current.width, canvas.current.height);
    for (const stroke of [...props.strokes, ...(current.current ? [current.current] : [])]) drawStroke(context, stroke);
  }, [props.strokes]);
  useEffect(draw, [draw]);
  const point = (event: React.PointerEvent<HTMLCanvasElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    const element = event.currentTarget;
    return {
      x: Math.round(((event.clientX - box.left) * element.width) / (box.width || element.width)),
      y: Math.round(((event.clientY - box.top) * element.height) / (box.height || element.height)),
    };
  };
  const png = () => {
    const link = document.createElement("a");
    link.href = canvas.current?.toDataURL("image/png") ?? "";
    link.download = `whiteboard-${props.channel.name}.png`;
    link.click();
  };
  return (
    <div className="chat-board-wrap">
      <div className="chat-form chat-board-tools">
        {(
          [
            ["pen", tr("Toll", "Pen")],
            ["line", tr("Vonal", "Line")],
            ["rect", tr("Téglalap", "Rectangle")],
          ] as const
        ).map(([id, label]) => (
          <button
            key={id}
            type="button"
            className={tool === id ? "on" : ""}
            data-testid={`chat-board-tool-${id}`}
            onClick={() => setTool(id)}
          >
            {label}
          </button>
        ))}
        {kBoardColours.map((value) => (
          <button
            key={value}
            type="button"
            className={`chat-swatch${color === value ? " on" : ""}`}
            style={{ background: value }}
            aria-label={value}
            onClick={() => setColor(value)}
          />
        ))}
        <input
          type="range"
          min={1}
          max={10}
          value={size}
          aria-label={tr("Vastagság", "Width")}
          onChange={(event) => setSize(Number(event.target.value))}
        />
        <button type="button" data-testid="chat-board-undo" onClick={props.onUndo}>
          <Undo2 size={13} /> {tr("Visszavonás", "Undo")}
        </button>
        <button type="button" data-testid="chat-board-clear" onClick={props.onClear}>
          <Eraser size={13} /> {tr("Törlés", "Clear")}
        </button>
        <button type="button" data-testid="chat-board-png" onClick={png}>
          PNG
        </button>
      </div>
      <canvas
        ref={canvas}
        className="chat-board"
        data-testid="chat-whiteboard"
        width={960}
        height={480}
        onPointerDown={(event) => {
          // The board keeps the pointer until it is released, also beside its edge: a stroke
          // drawn off the board still ends (and is saved and sent) when the button goes up.
          event.currentTarget.setPointerCapture?.(event.pointerId);
          current.current = {
            id: `st_${Date.now()}`,
            tool,
            color,
            size,
            points: [point(event)],
            author: props.author,
          };
        }}
        onPointerMove={(event) => {
          if (!current.current) return;
          current.current.points.push(point(event));
          draw();
        }}
        onPointerUp={() => {
          const stroke = current.current;
          current.current = null;
          if (stroke) props.onStroke(stroke);
        }}
      />
    </div>
  );
}

export function FilesTab(props: {
  channel: TalkChannel;
  projects: Array<{ id: string; name: string }>;
  messages: TalkMessage[];
  activeLocalUri?: string;
  /** Links the project; settles when the service has answered (either way). */
  onProject: (projectId: string) => Promise<void>;
  onOpenProject?: (projectId: string) => void;
  onFolder: (uri: string, message: string) => void;
  onOpenUri?: (uri: string) => void;
  /** Whether a conversion is running: both conversion buttons wait for its answer. */
  converting?: boolean;
  onConvert: (target: "project" | "task") => void;
}) {
  const { tr } = useI18n();
  const [picking, setPicking] = useState(false);
  // The project chosen while its link is being saved; after the answer the selector shows the
  // room's project again, so a link that failed is not shown as made.
  const [choosing, setChoosing] = useState<string | null>(null);
  const { channel } = props;
  const shared = props.messages.filter(hasFiles);
  return (
    <div className="chat-project">
      <LabelledSelect
        label={tr("Kapcsolt projekt", "Linked project")}
        labelClassName="chat-field"
        testId="chat-project-select"
        value={choosing ?? (channel.project_id || "")}
        onChange={(value) => {
          setChoosing(value);
          void props.onProject(value).finally(() => setChoosing(null));
        }}
        options={[
          { value: "", label: tr("Nincs", "None") },
          ...props.projects.map((project) => ({ value: project.id, label: project.name })),
        ]}
      />
      <OpenProjectButton channel={channel} onOpenProject={props.onOpenProject} testId="chat-open-project">
        {tr("Projekt megnyitása", "Open the project")}
      </OpenProjectButton>
      <div className="chat-form">
        <button
          type="button"
          data-testid="chat-convert-project"
          disabled={props.converting}
          onClick={() => props.onConvert("project")}
        >
          {tr("Projektté alakítás", "Make a project")}
        </button>
        <button
          type="button"
          data-testid="chat-convert-task"
          disabled={props.converting}
          onClick={() => props.onConvert("task")}
        >
          {tr("Feladattá alakítás", "Make a task")}
        </button>
      </div>
      <div className="chat-section-title">{tr("Kapcsolt mappa", "Linked folder")}</div>
      <div className="chat-form">
        {channel.linked_folder_uri ? (
          <button
            type="button"
            className="low"
            data-testid="chat-linked-folder"
            onClick={() => props.onOpenUri?.(channel.linked_folder_uri)}
          >
            <FolderOpen size={13} /> {channel.linked_folder_uri}
          </button>
        ) : (
          <span className="chat-muted">{tr("Nincs kapcsolt mappa.", "No linked folder.")}</span>
        )}
        {props.activeLocalUri && (
          <button
            type="button"
            data-testid="chat-attach-active-folder"
            onClick={() =>
              props.onFolder(
                props.activeLocalUri ?? "",
                tr("Aktív mappa csatolva a beszélgetéshez.", "Active folder attached to conversation."),
              )
            }
          >
            {tr("+ Aktív Varmello mappa csatolása", "+ Attach active Varmello folder")}
          </button>
        )}
        <button type="button" data-testid="chat-browse-folder" onClick={() => setPicking(true)}>
          {tr("Tallózás…", "Browse…")}
        </button>
      </div>
      <div className="chat-section-title">
        {tr("Megosztott fájlok", "Shared files")} ({shared.length})
      </div>
      {shared.map((message) => (
        <div key={message.id} className="chat-attachment" data-testid="chat-shared-file">
          <span>
            {message.attachment_name || message.attachments.map((a) => a.name).join(", ")} · {message.sender}
            {message.attachment_uri ? ` · ${message.attachment_uri}` : ""}
          </span>
          {(message.attachment_uri || message.attachments[0]?.source_uri) && props.onOpenUri && (
            <button
              type="button"
              className="low"
              onClick={() => props.onOpenUri?.(message.attachment_uri || message.attachments[0]?.source_uri || "")}
            >
              <FolderOpen size={13} /> {tr("Megnyitás", "Open")}
            </button>
          )}
        </div>
      ))}
      {picking && (
        <LazyFilePicker
          mode="folder"
          title={tr("Mappa csatolása a beszélgetéshez", "Attach a folder to the conversation")}
          initialUri={channel.linked_folder_uri || props.activeLocalUri || "local:///"}
          onClose={() => setPicking(false)}
          onSelect={(uri) => {
            setPicking(false);
            props.onFolder(uri, `${uri} — ${tr("csatolva.", "attached.")}`);
          }}
        />
      )}
    </div>
  );
}
