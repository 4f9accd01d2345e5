// The message feed: the filter toolbar, each message with its sender, role, machine, delivery
// and attachments (image previews, save and open buttons), scrolled to its end on changes. Only
// the room's latest messages are drawn at first (a room of hundreds would cost a long frame);
// scrolling near the top draws older ones above, the reader's place kept.
import { Bot, FolderOpen, Monitor, Paperclip } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type DragEvent } from "react";
import { SaveActionButton } from "../../helpers/SaveActionButton";
import { TabStrip } from "../../components/TabStrip";
import { useI18n } from "../../i18n/I18nProvider";
import { saveTalkAttachment } from "./attachment-save";
import { sizeText } from "../picker/paths";
import { shownTranslation } from "../../shell/chat-rules";
import type { TalkAttachment, TalkMessage } from "./chat-rules";
import { LinkedBody, type ComposerAssist } from "./ComposerAssist";
import {
  agentBadge,
  deliveryLabel,
  inlinePreview,
  isImage,
  messageRole,
  osLabel,
  passesFeedFilter,
  senderInitials,
  type FeedFilter,
} from "./room-rules";

export interface AttachmentLinks {
  /** The attachment's address with the token (and `download=1` for a download), "" before the
   *  connection is known. */
  address: (attachment: TalkAttachment, download: boolean) => string;
  failed: ReadonlySet<string>;
  onFailed: (id: string) => void;
}

function AttachmentRow(props: {
  attachment: TalkAttachment;
  links: AttachmentLinks;
  onOpenUri?: (uri: string) => void;
  toast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const { attachment, links } = props;
  const image = isImage(attachment);
  // Empty unless the attachment names the service's own download path of it.
  const address = attachment.download_url ? links.address(attachment, false) : "";
  const downloadAddress = attachment.download_url ? links.address(attachment, true) : "";
  const failed = links.failed.has(attachment.id);
  const preview = image ? (address && !failed ? address : inlinePreview(attachment)) : "";
  return (
    <div className="chat-attachment" data-testid="chat-attachment" data-name={attachment.name}>
      {preview && (
        <img
          alt={attachment.name}
          className="chat-attachment-image"
          data-testid="chat-attachment-image"
          src={preview}
          onError={() => !failed && links.onFailed(attachment.id)}
        />
      )}
      <span>
        <Paperclip size={14} /> {attachment.name} · {sizeText(attachment.size_bytes)}
      </span>
      {downloadAddress && (
        <>
          <a href={downloadAddress} data-testid="chat-attachment-download" download={attachment.name}>
            {tr("Letöltés", "Download")}
          </a>
          <SaveActionButton
            fileName={attachment.name}
            size="xs"
            onToast={props.toast}
            onSave={(folder, filename, overwrite) => saveTalkAttachment(attachment.id, folder, filename, overwrite)}
            onBrowserDownload={() => window.open(downloadAddress, "_blank")}
          />
        </>
      )}
      {attachment.source_uri && props.onOpenUri && (
        <button
          type="button"
          className="low"
          data-testid="chat-attachment-open"
          onClick={() => props.onOpenUri?.(attachment.source_uri)}
        >
          <FolderOpen size={13} /> {tr("Megnyitás", "Open")}
        </button>
      )}
    </div>
  );
}

export function MessageItem(props: {
  message: TalkMessage;
  assist: ComposerAssist;
  links: AttachmentLinks;
  onOpenUri?: (uri: string) => void;
  toast: (text: string) => void;
}) {
  const { tr, trf, bcp47 } = useI18n();
  const { message } = props;
  const role = messageRole(message);
  const sender = message.sender || tr("Ismeretlen", "Unknown");
  const kind = message.kind || "text";
  const delivery = deliveryLabel(message, trf, tr);
  const machine = message.sender_device_name
    ? `${message.sender_device_name}${osLabel(message.sender_device_os) ? ` · ${osLabel(message.sender_device_os)}` : ""}`
    : "";
  return (
    <div className={`chat-message chat-role-${role}`} data-testid="chat-message" data-id={message.id} data-role={role}>
      <span className="chat-avatar" aria-hidden="true">
        {role === "agent" ? <Bot size={14} /> : role === "device" ? <Monitor size={14} /> : senderInitials(sender)}
      </span>
      <div className="chat-message-main">
        <div className="chat-message-head">
          <strong>{sender}</strong>
          {role === "agent" && <span className="chat-badge">{agentBadge(message)}</span>}
          {role === "user" && (
            <span className="chat-badge">{message.sender_verified ? "Quendrial ID ✓" : tr("Helyi", "Local")}</span>
          )}
          {role === "device" && <span className="chat-badge">{tr("Gép", "Device")}</span>}
          {machine && <span className="chat-badge chat-machine-chip">{machine}</span>}
          {kind !== "text" && <span className="chat-badge">{kind}</span>}
          <span className="chat-muted">{new Date(message.created_at_ms).toLocaleTimeString(bcp47)}</span>
          {delivery && (
            <span className="chat-muted" data-testid="chat-delivery" title={delivery.title || undefined}>
              {delivery.text}
            </span>
          )}
        </div>
        {message.body && (
          <div className="chat-message-body">
            <LinkedBody assist={props.assist} body={message.body} />
          </div>
        )}
        {shownTranslation(message) && <div className="chat-translated">{shownTranslation(message)}</div>}
        {(message.attachments ?? []).map((attachment) => (
          <AttachmentRow
            key={attachment.id}
            attachment={attachment}
            links={props.links}
            onOpenUri={props.onOpenUri}
            toast={props.toast}
          />
        ))}
        {!(message.attachments ?? []).length && message.attachment_uri && (
          <button
            type="button"
            className="low"
            data-testid="chat-attachment-location"
            onClick={() => props.onOpenUri?.(message.attachment_uri ?? "")}
          >
            <Paperclip size={13} /> {message.attachment_name || message.attachment_uri}
          </button>
        )}
      </div>
    </div>
  );
}

// How many messages are drawn at first, and how many more each time the reader comes near the top.
export const kFeedDrawStep = 40;
// How near the top (in pixels) the reader comes before older messages are drawn above.
const kNearTopPx = 240;

export function ChatFeed(props: {
  channelId: string;
  messages: TalkMessage[];
  filter: FeedFilter;
  onFilter: (filter: FeedFilter) => void;
  showToolbar: boolean;
  assist: ComposerAssist;
  links: AttachmentLinks;
  onOpenUri?: (uri: string) => void;
  onDropFiles: (files: File[]) => void;
  toast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const end = useRef<HTMLDivElement | null>(null);
  const last = props.messages[props.messages.length - 1];
  const lastId = last?.id;
  const lastTranslated = last?.translated_body?.length ?? 0;
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [props.messages.length, lastId, lastTranslated, props.channelId]);
  const shown = props.messages.filter((message) => passesFeedFilter(message, props.filter));
  // The number of the latest shown messages drawn; a room or filter chosen again starts from one
  // step.
  const [drawnWindow, setDrawnWindow] = useState({ room: props.channelId, filter: props.filter, count: kFeedDrawStep });
  const drawnCount =
    drawnWindow.room === props.channelId && drawnWindow.filter === props.filter ? drawnWindow.count : kFeedDrawStep;
  if (drawnWindow.room !== props.channelId || drawnWindow.filter !== props.filter)
    setDrawnWindow({ room: props.channelId, filter: props.filter, count: kFeedDrawStep });
  const firstDrawn = Math.max(0, shown.length - drawnCount);
  const drawn = firstDrawn ? shown.slice(firstDrawn) : shown;
  const list = useRef<HTMLDivElement | null>(null);
  // The distance from the reader's place to the list's end before older messages were drawn
  // above, so that the place stays where it was.
  const fromEnd = useRef<number | null>(null);
  const drawOlder = () => {
    const element = list.current;
    if (!firstDrawn || !element) return;
    fromEnd.current ??= element.scrollHeight - element.scrollTop;
    setDrawnWindow((current) => ({ ...current, count: Math.max(current.count, drawnCount) + kFeedDrawStep }));
  };
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    if (fromEnd.current !== null) {
      element.scrollTop = element.scrollHeight - fromEnd.current;
      fromEnd.current = null;
    }
    // A list the drawn messages do not fill past the top's margin gets no scroll that would ask
    // for older ones: they are drawn until it does.
    if (firstDrawn && element.scrollHeight - element.clientHeight < kNearTopPx) drawOlder();
  });
  const filters: Array<[FeedFilter, string]> = [
    ["all", tr("Mind", "All")],
    ["humans", tr("Emberek", "People")],
    ["agents", tr("Agentek", "Agents")],
    ["files", tr("Fájlok", "Files")],
  ];
  const onDrop = (event: DragEvent) => {
    const files = Array.from(event.dataTransfer?.files ?? []);
    if (!files.length) return;
    event.preventDefault();
    props.onDropFiles(files);
  };
  return (
    <>
      {props.showToolbar && (
        <TabStrip
          className="chat-feed-toolbar"
          tabs={filters.map(([id, label]) => ({ id, label, testId: `chat-filter-${id}` }))}
          value={props.filter}
          onChange={props.onFilter}
        />
      )}
      <div
        className="chat-messages"
        data-testid="chat-messages"
        ref={list}
        onScroll={(event) => event.currentTarget.scrollTop < kNearTopPx && drawOlder()}
        onDragOver={(event) => event.preventDefault()}
        onDrop={onDrop}
      >
        {drawn.map((message) => (
          <MessageItem
            key={message.id}
            message={message}
            assist={props.assist}
            links={props.links}
            onOpenUri={props.onOpenUri}
            toast={props.toast}
          />
        ))}
        {!shown.length && <div className="chat-muted">{tr("Még nincs üzenet.", "No messages yet.")}</div>}
        <div ref={end} />
      </div>
    </>
  );
}
