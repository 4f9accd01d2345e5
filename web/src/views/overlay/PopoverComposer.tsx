// The chat popover's composer: the staged files as chips (each with its remove button) above the
// reply line, with the clipboard tab, file, files-and-folders and screen recording buttons before
// it and the send button after it. Enter sends; a pasted file is staged.
import { ClipboardList, FolderOpen, Paperclip, Send, Video, X } from "lucide-react";
import { FileInput } from "../../components/FileInput";
import { isEnterToSend } from "../../helpers/keyboard";
import { useI18n } from "../../i18n/I18nProvider";
import { takeEventFiles } from "../chat/staging-rules";
import { stagedName, type Staged } from "./popover-rules";

export function PopoverComposer(props: {
  draft: string;
  onDraft: (text: string) => void;
  staged: Staged[];
  onUnstage: (index: number) => void;
  /** Whether a room is shown, to send into. */
  hasRoom: boolean;
  sending: boolean;
  onSend: () => void;
  onAddFiles: (files: readonly File[]) => void;
  onClipboard: () => void;
  onPickFiles: () => void;
  onRecord: () => void;
}) {
  const { tr } = useI18n();
  const { draft, staged } = props;
  return (
    <>
      {staged.length > 0 && (
        <div className="talk-staged" data-testid="talk-popover-staged">
          {staged.map((entry, index) => (
            <span key={`${stagedName(entry)}-${index}`} className="talk-staged-chip">
              {stagedName(entry)}
              <button type="button" title={tr("Eltávolítás", "Remove")} onClick={() => props.onUnstage(index)}>
                <X size={10} />
              </button>
            </span>
          ))}
        </div>
      )}
      <div className="talk-popover-composer">
        <button type="button" title="Pellinor" onClick={props.onClipboard}>
          <ClipboardList size={14} />
        </button>
        <label className="talk-file-button" title={tr("Fájl csatolása", "Attach a file")}>
          <Paperclip size={14} />
          <FileInput multiple hidden testId="talk-popover-file" onFiles={props.onAddFiles} />
        </label>
        <button
          type="button"
          data-testid="talk-popover-feldragone"
          title={tr("Murrowen — Fájl & Mappa csatolása", "Murrowen — Attach Files & Folders")}
          onClick={props.onPickFiles}
        >
          <FolderOpen size={14} />
        </button>
        <button
          type="button"
          data-testid="talk-popover-record"
          title={tr("Képernyőfelvétel", "Screen recording")}
          onClick={props.onRecord}
        >
          <Video size={14} />
        </button>
        <input
          value={draft}
          data-testid="talk-popover-draft"
          placeholder={tr("Válasz…", "Reply…")}
          onPaste={(event) => takeEventFiles(event, event.clipboardData?.files, props.onAddFiles)}
          onChange={(event) => props.onDraft(event.target.value)}
          onKeyDown={(event) => {
            if (isEnterToSend(event)) {
              event.preventDefault();
              props.onSend();
            }
          }}
        />
        <button
          type="button"
          data-testid="talk-popover-send"
          disabled={!props.hasRoom || (!draft.trim() && !staged.length) || props.sending}
          onClick={props.onSend}
        >
          <Send size={14} />
        </button>
      </div>
    </>
  );
}
