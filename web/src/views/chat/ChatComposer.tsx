// The composer: staged attachments (dropped, pasted, chosen in the file picker, a local path),
// the text with its link rules and dictation, and the send buttons.
import { FileText, Paperclip, Send, X } from "lucide-react";
import { useCallback, useRef, useState, type ClipboardEvent, type DragEvent } from "react";
import { isEnterToSend, isEnter } from "../../helpers/keyboard";
import { useI18n } from "../../i18n/I18nProvider";
import type { PickedItem } from "../picker/picker-rules";
import { readBase64 } from "./chat-rules";
import { ComposerAssistPanel, SigilButtons, type ComposerAssist } from "./ComposerAssist";
import { DictationBar, DictationButtons, type Dictation } from "./Dictation";
import type { TalkMessage } from "./chat-rules";
import {
  addPicked,
  base64OfDataUrl,
  keepStaged,
  takeEventFiles,
  takeForStaging,
  uploadLocation,
} from "./staging-rules";
import { TextInput } from "../../components/TextInput";
import { FileInput } from "../../components/FileInput";
import { AttachPicker } from "./AttachPicker";

export type StagedAttachment = PickedItem;

/** The staged attachments and the ways to add to them. */
export function useStaging(say: (text: string) => void) {
  const { trf } = useI18n();
  const [staged, setStagedState] = useState<StagedAttachment[]>([]);
  // The list as last set: files read one after another add to what the earlier ones staged.
  const current = useRef<StagedAttachment[]>([]);
  const setStaged = useCallback((next: StagedAttachment[] | ((list: StagedAttachment[]) => StagedAttachment[])) => {
    current.current = typeof next === "function" ? next(current.current) : next;
    setStagedState(current.current);
  }, []);
  const addFiles = useCallback(
    async (files: readonly File[]) => {
      if (!files.length) return;
      const { taken, refused } = takeForStaging(files);
      // One notice tells both what was staged and what was refused: the frame shows one notice
      // at a time, so a refusal said first would be replaced at once by the staged count.
      const refusals = refused.map((name) =>
        trf("{0} túl nagy (>32 MB); használd a Feldragone ablakot.", "{0} exceeds 32 MB; use Feldragone.", [name]),
      );
      const now = Date.now();
      const read = await Promise.all(
        taken.map(async (file) => ({
          uri: uploadLocation(file.name, now),
          name: file.name,
          isDir: false,
          sizeBytes: file.size,
          uploadedFile: {
            name: file.name,
            mime: file.type || "application/octet-stream",
            data_base64: base64OfDataUrl(await readBase64(file)),
          },
        })),
      );
      if (!read.length) {
        if (refusals.length) say(refusals.join(" "));
        return;
      }
      const next = keepStaged(current.current, read);
      setStaged(next);
      say([...refusals, trf("{0} fájl csatolva", "{0} file(s) attached", [String(next.length)])].join(" "));
    },
    [say, trf, setStaged],
  );
  const addPickedItems = useCallback(
    (items: readonly PickedItem[]) => setStaged((list) => addPicked(list, items)),
    [setStaged],
  );
  return { staged, setStaged, addFiles, addPicked: addPickedItems };
}

export type Staging = ReturnType<typeof useStaging>;

export function ChatComposer(props: {
  channelLinkedFolder: string;
  activeLocalUri?: string;
  draft: string;
  /** The location typed and not yet added (the room's own, like the text). */
  localPath: string;
  onLocalPath: (path: string) => void;
  staging: Staging;
  sending: boolean;
  assist: ComposerAssist;
  dictation: Dictation;
  /** Sends with the staged entries and `extra` (a location typed but not yet added). */
  onSend: (kind: "text" | "transcript", extra: StagedAttachment[]) => void;
  onMessage: (message: TalkMessage) => void;
}) {
  const { tr } = useI18n();
  const [picking, setPicking] = useState(false);
  const { staging, assist, localPath, onLocalPath: setLocalPath } = props;
  const typedLocation = (): StagedAttachment[] => {
    const path = localPath.trim();
    if (!path) return [];
    const uri = path.includes("://") ? path : `local://${path}`;
    return [{ uri, name: path.split("/").filter(Boolean).pop() || path, isDir: false, sizeBytes: 0 }];
  };
  const addLocalPath = () => {
    staging.addPicked(typedLocation());
    setLocalPath("");
  };
  const stageFiles = (files: File[]) => void staging.addFiles(files);
  const onDrop = (event: DragEvent) => takeEventFiles(event, event.dataTransfer?.files, stageFiles);
  const onPaste = (event: ClipboardEvent) => takeEventFiles(event, event.clipboardData?.files, stageFiles);
  const send = (kind: "text" | "transcript") => {
    // While a send runs the composer keeps what was typed for the next one, the location too.
    if (props.sending) return;
    // A location typed but not yet added goes with the message.
    const extra = typedLocation();
    setLocalPath("");
    props.onSend(kind, extra);
  };
  return (
    <div className="chat-composer" onDragOver={(event) => event.preventDefault()} onDrop={onDrop}>
      <DictationBar dictation={props.dictation} target="chat" />
      <ComposerAssistPanel assist={assist} draft={props.draft} onMessage={props.onMessage} />
      {staging.staged.length > 0 && (
        <div className="chat-staged" data-testid="chat-staged">
          {staging.staged.map((entry) => (
            <span key={entry.uri} className="chat-chip on" data-testid="chat-staged-chip" data-name={entry.name}>
              {entry.name}
              <button
                type="button"
                className="icon-button"
                aria-label={tr("Eltávolítás", "Remove")}
                onClick={() => staging.setStaged((list) => list.filter((item) => item.uri !== entry.uri))}
              >
                <X size={12} />
              </button>
            </span>
          ))}
        </div>
      )}
      <form
        onSubmit={(event) => {
          event.preventDefault();
          send("text");
        }}
      >
        <textarea
          ref={assist.textareaRef}
          onFocus={assist.warmUp}
          data-testid="chat-draft"
          value={props.draft}
          placeholder={tr("Üzenet…", "Message…")}
          onPaste={onPaste}
          onChange={(event) => assist.onDraftChange(event.target.value, event.target.selectionStart)}
          onKeyDown={(event) => {
            if (assist.onKeyDown(event)) return;
            if (isEnterToSend(event)) {
              event.preventDefault();
              send("text");
            }
          }}
        />
        <div className="chat-composer-row">
          <SigilButtons assist={assist} />
          <DictationButtons dictation={props.dictation} target="chat" />
          <button
            type="button"
            className="low"
            data-testid="chat-attach"
            title={tr("Fájlok & mappák csatolása", "Attach files & folders")}
            onClick={() => setPicking(true)}
          >
            <Paperclip size={14} />
          </button>
          <FileInput
            multiple
            testId="chat-file"
            aria-label={tr("Fájlok csatolása", "Attach files")}
            onFiles={(files) => void staging.addFiles(files)}
          />
          <TextInput
            testId="chat-local-path"
            value={localPath}
            placeholder={tr("Helyi fájl vagy mappa útvonala", "Local file or folder path")}
            onValue={setLocalPath}
            onKeyDown={(event) => {
              if (isEnter(event)) {
                event.preventDefault();
                addLocalPath();
              }
            }}
          />
          <button
            type="button"
            className="low"
            data-testid="chat-send-transcript"
            disabled={props.sending}
            title={tr("Küldés átiratként", "Send as transcript")}
            onClick={() => send("transcript")}
          >
            <FileText size={14} />
          </button>
          <button type="submit" data-testid="chat-send" disabled={props.sending}>
            <Send size={14} /> {tr("Küldés", "Send")}
          </button>
        </div>
      </form>
      {picking && (
        <AttachPicker
          title={tr("Murrowen — Fájlok & Mappák csatolása", "Murrowen — Attach Files & Folders")}
          initialUri={props.channelLinkedFolder || props.activeLocalUri || "local:///"}
          onClose={() => setPicking(false)}
          onSelectDetailed={(items) => {
            setPicking(false);
            staging.addPicked(items);
          }}
        />
      )}
    </div>
  );
}
