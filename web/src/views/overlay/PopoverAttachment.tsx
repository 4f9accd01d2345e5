// One attachment of a popover message: the picture (the service's copy, else the inline preview)
// or the name, and with a download link the download, a save into a folder and the file
// commander.
import { SaveActionButton } from "../../helpers/SaveActionButton";
import { useI18n } from "../../i18n/I18nProvider";
import { attachmentLink } from "../chat/attachment-link";
import { saveTalkAttachment } from "../chat/attachment-save";
import type { TalkAttachment } from "../chat/chat-rules";
import { isImageAttachment } from "./popover-rules";

export function PopoverAttachment(props: {
  attachment: TalkAttachment;
  connection: { url: string; token: string } | null;
  version: number;
  /** Shows a message in the popover's sub-title. */
  say: (text: string) => void;
  onOpenCommander: () => void;
}) {
  const { tr, trf } = useI18n();
  const { attachment, connection, version } = props;
  const link = attachmentLink(connection, attachment, version);
  const download = attachmentLink(connection, attachment, version, true);
  const inline = attachment.inline_preview_b64
    ? `data:${attachment.mime || "image/png"};base64,${attachment.inline_preview_b64}`
    : "";
  return (
    <div className="talk-attachment" data-testid="talk-popover-attachment">
      {isImageAttachment(attachment) && (link || inline) ? (
        <img
          src={link || inline}
          alt={attachment.name}
          onError={(event) => {
            if (inline && event.currentTarget.src !== inline) event.currentTarget.src = inline;
          }}
        />
      ) : (
        <span>{attachment.name}</span>
      )}
      {download && (
        <>
          <a href={download} target="_blank" rel="noreferrer" data-testid="talk-popover-download">
            {tr("Letöltés", "Download")}
          </a>
          <SaveActionButton
            fileName={attachment.name}
            size="xs"
            onToast={props.say}
            savedText={(path) => trf("Mentve ide: {0}", "Saved to {0}", [path])}
            onSave={(folder, filename, overwrite) => saveTalkAttachment(attachment.id, folder, filename, overwrite)}
            onBrowserDownload={() => window.open(download, "_blank")}
          />
          <button type="button" onClick={props.onOpenCommander}>
            Varmello
          </button>
        </>
      )}
    </div>
  );
}
