// The chat popover: one room's last messages with a composer, the rooms, machines and people,
// and the clipboard history. It is the popover window's page beside the chat bubble, and the
// quick sheet of the page's chat orb (embedded).
import { ToolButtons } from "../../components/ToolButtons";
import { ClipboardList, Copy, ExternalLink, FolderOpen, Paperclip, Plus, Send, Video, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { isEnterToSend } from "../../helpers/keyboard";
import { Checkbox } from "../../components/Checkbox";
import { TabStrip } from "../../components/TabStrip";
import { TextInput } from "../../components/TextInput";
import { EnterInput } from "../../components/EnterInput";
import { FileInput } from "../../components/FileInput";
import { useFlashText } from "../../components/useFlashText";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import { api } from "../../shell/api";
import { pageImageSource } from "../../shell/network-mode";
import {
  markChannelRead,
  onShellEvent,
  openPassAppInMain,
  openTalkChannelInMain,
  toggleTalkPopover,
} from "../../shell/bridge/commands";
import { avatarColor, initialsOf, quickHubContacts, unreadBadge } from "../../shell/chat-rules";
import { getConnection } from "../../shell/connection";
import { parsePageAddress } from "../../shell/modes";
import { useOverlayTheme } from "../../shell/theme";
import type { TalkChannel, TalkDirectory, TalkMessage } from "../chat/chat-rules";
import { channelTitle, mergeLiveMessage, refreshedFeed } from "../chat/room-rules";
import { serviceText } from "../../helpers/service-texts";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import {
  optimisticMessage,
  restoredDraft,
  sendChatMessage,
  settleOptimistic,
  type OutgoingMessage,
} from "../chat/send-message";
import { takeEventFiles } from "../chat/staging-rules";
import { kTalkFramesResumed, useTalkFrames } from "../chat/talk-frames";
import { AttachPicker } from "../chat/AttachPicker";
import type { ClipboardItem } from "../clipboard/clipboard-rules";
import { PopoverAttachment } from "./PopoverAttachment";
import {
  clipPreview,
  countFrame,
  isMine,
  matchesSearch,
  popoverTab,
  stagedName,
  stageFiles,
  kMaxStaged,
  type PopoverTab,
  type Staged,
} from "./popover-rules";
import { popoverRoomDrafts } from "../chat/room-drafts";
import "./overlay-chat.css";

/** The popover window's page. */
export default function TalkMiniPopover() {
  useOverlayTheme();
  const address = parsePageAddress(window.location.search);
  const tab = new URLSearchParams(window.location.search).get("tab");
  return <TalkPopoverBody initialChannelId={address.channel ?? ""} initialTab={popoverTab(tab)} />;
}

type Message = TalkMessage;

/** The popover's content. Embedded (`embeddedMobile`: the orb's quick sheet), opening a room or a
 *  module closes the sheet and hands it to the page's frame through `onOpenMainChannel` /
 *  `onOpenMainApp`, and closing calls `onCloseEmbedded`; in its own window those go through the
 *  shell. */
export function TalkPopoverBody(props: {
  embeddedMobile?: boolean;
  initialChannelId: string;
  initialTab?: PopoverTab;
  onOpenMainChannel?: (channelId: string | null) => void;
  onOpenMainApp?: (appId: string, action: string | null) => void;
  onCloseEmbedded?: () => void;
}) {
  const { tr, trf, bcp47 } = useI18n();
  const embedded = props.embeddedMobile === true;
  const [tab, setTab] = useState<PopoverTab>(props.initialTab ?? "chat");
  const [channels, setChannels] = useState<TalkChannel[]>([]);
  const [selectedId, setSelectedId] = useState(props.initialChannelId.trim());
  const [messages, setMessages] = useState<Message[]>([]);
  const [unread, setUnread] = useState<Record<string, number>>({});
  const [ownName, setOwnName] = useState("Én");
  const [ownNodeId, setOwnNodeId] = useState("");
  const [connection, setConnection] = useState<{ url: string; token: string } | null>(null);
  const [directory, setDirectory] = useState<TalkDirectory | null>(null);
  const [clips, setClips] = useState<ClipboardItem[]>([]);
  const [draft, setDraft] = useState("");
  const [sending, setSending] = useState(false);
  const [staged, setStaged] = useState<Staged[]>([]);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [roomsTab, setRoomsTab] = useState<"rooms" | "machines" | "people">("rooms");
  const [search, setSearch] = useState("");
  const [newRoom, setNewRoom] = useState<{ open: boolean; name: string; private: boolean }>({
    open: false,
    name: "",
    private: false,
  });
  const [clipSearch, setClipSearch] = useState("");
  const [copiedId, setCopiedId] = useState("");
  const [version, setVersion] = useState(0);
  const [status, say] = useFlashText(2600);
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;
  const sayRef = useRef(say);
  sayRef.current = say;
  const goneText = useRef("");
  goneText.current = tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en);

  // The shown room: the selected one (also before the list has come), else the first.
  const shownId = selectedId || channels[0]?.id || "";
  const shown = channels.find((channel) => channel.id === shownId) ?? null;

  // The rooms, the directory and the clips are read again on every tab change, room change and
  // action: an older read answering last must not take back what a later one brought (a room
  // just made, which the selection would then leave).
  const summaryOrder = useAnswerOrder();
  const directoryOrder = useAnswerOrder();
  const clipsOrder = useAnswerOrder();
  const loadSummary = useCallback(
    async (select?: string) => {
      const asked = summaryOrder();
      try {
        const summary = await api.talkUnreadSummary({ query: { since_ms: 0 } });
        if (!asked.show()) return;
        const list = summary.channels ?? [];
        // A room asked for (the window's address, the bubble's head, a room shown) that the
        // service no longer has is said to be gone; the first room is shown instead.
        const wanted = select ?? selectedRef.current;
        if (wanted && !list.some((channel) => channel.id === wanted)) sayRef.current(goneText.current);
        setChannels(list);
        setOwnName(summary.self_display_name || "Én");
        setOwnNodeId(summary.local_node_id ?? "");
        setSelectedId((current) => {
          const wanted = select ?? current;
          return list.some((channel) => channel.id === wanted) ? wanted : (list[0]?.id ?? "");
        });
      } catch {
        // The lists stay as they were.
      }
    },
    [summaryOrder],
  );
  const loadDirectory = useCallback(async () => {
    const asked = directoryOrder();
    try {
      const found = await api.talkDirectory();
      if (asked.show()) setDirectory(found);
    } catch {
      // The directory stays as it was.
    }
  }, [directoryOrder]);
  const loadClips = useCallback(async () => {
    const asked = clipsOrder();
    try {
      const found = await api.pellinorList();
      if (asked.show()) setClips(found);
    } catch {
      // The clips stay as they were.
    }
  }, [clipsOrder]);

  useEffect(() => {
    void getConnection()
      .then(setConnection)
      .catch(() => undefined);
    void loadSummary();
    void loadDirectory();
  }, [loadSummary, loadDirectory]);
  useEffect(() => {
    if (tab === "rooms") {
      void loadDirectory();
      void loadSummary();
    } else if (tab === "pellinor") void loadClips();
  }, [tab, loadDirectory, loadSummary, loadClips]);

  // The composer's text and staged files are the shown room's own: kept as that room's draft on
  // every change, and another room shown brings back its own draft instead.
  const draftsOf = useRef("");
  const typed = useRef({ draft, staged });
  typed.current = { draft, staged };
  useEffect(() => {
    // Skipped in the commit that changes the room: the values are still the room left's.
    if (draftsOf.current === shownId) popoverRoomDrafts.keep(shownId, { text: draft, staged, notes: null });
  }, [shownId, draft, staged]);
  useEffect(() => {
    if (draftsOf.current === shownId) return;
    const before = draftsOf.current;
    draftsOf.current = shownId;
    const kept = popoverRoomDrafts.kept(shownId);
    // What was typed before the rooms came (no room shown yet) stays for the first room shown.
    if (!before && !kept.text && !kept.staged.length) {
      popoverRoomDrafts.keep(shownId, { text: typed.current.draft, staged: typed.current.staged, notes: null });
      return;
    }
    setDraft(kept.text);
    setStaged(kept.staged);
  }, [shownId]);

  // The shown room: marked read, its messages loaded, its count cleared. The room left's messages
  // go at once, so they are never shown under the new room's title while its own ones load.
  useEffect(() => {
    setMessages([]);
    if (!shownId) return;
    void markChannelRead(shownId);
    setUnread((counts) => ({ ...counts, [shownId]: 0 }));
    let stopped = false;
    void api
      .talkMessagesList(shownId)
      .then((list) => !stopped && setMessages(list))
      .catch(() => undefined);
    return () => {
      stopped = true;
    };
  }, [shownId]);

  // Live frames: the shown room's new messages, other rooms' counts, room changes, attachments
  // that became ready.
  const shownRef = useRef(shownId);
  shownRef.current = shownId;
  useTalkFrames((event) => {
    const frame = event as { type?: string; payload?: Message; incoming?: boolean };
    if (frame.type === "talk_message" && frame.payload?.id) {
      const message = frame.payload;
      if (message.channel_id === shownRef.current) {
        setMessages((list) => mergeLiveMessage(list, message) as Message[]);
      } else setUnread((counts) => countFrame(counts, frame, shownRef.current));
    } else if (frame.type === "talk_channel_updated") void loadSummary();
    else if (frame.type === kTalkFramesResumed) {
      // The connection was lost: what came meanwhile is read again.
      void loadSummary();
      const room = shownRef.current;
      if (room)
        void api
          .talkMessagesList(room)
          .then(
            (list) => shownRef.current === room && setMessages((current) => refreshedFeed(list, current) as Message[]),
          )
          .catch(() => undefined);
    } else if (frame.type === "talk_attachment_ready") setVersion((v) => v + 1);
  });
  useEffect(() => {
    const stops = [
      onShellEvent<{ channelId?: string }>("talk-popover-channel", ({ channelId }) => {
        if (channelId) {
          setSelectedId(channelId);
          // The rooms read afresh: a room deleted since is said to be gone, a new one is listed.
          void loadSummary(channelId);
        }
        setTab("chat");
      }),
      onShellEvent<{ tab?: string }>("talk-popover-tab", ({ tab: wanted }) => {
        if (wanted === "chat" || wanted === "rooms" || wanted === "pellinor") setTab(wanted);
      }),
    ];
    return () => stops.forEach((stop) => void stop.then((off) => off()));
  }, [loadSummary]);

  const listEnd = useRef<HTMLDivElement | null>(null);
  const lastId = messages[messages.length - 1]?.id;
  useEffect(() => {
    if (tab === "chat") listEnd.current?.scrollIntoView?.({ block: "end" });
  }, [tab, messages.length, lastId, shownId]);

  const select = (channelId: string) => {
    setSelectedId(channelId);
    setTab("chat");
  };
  const openApp = (appId: string, action: string | null) => {
    if (embedded) {
      props.onCloseEmbedded?.();
      props.onOpenMainApp?.(appId, action);
    } else void openPassAppInMain(appId, action);
  };
  const openInMain = () => {
    if (embedded) {
      props.onCloseEmbedded?.();
      props.onOpenMainChannel?.(shownId || null);
    } else void openTalkChannelInMain(shownId || null);
  };
  const close = () => (embedded ? props.onCloseEmbedded?.() : void toggleTalkPopover(null));

  const addFiles = (files: readonly File[]) => {
    if (!files.length) return;
    const result = stageFiles(staged, files);
    setStaged(result.staged);
    setTab("chat");
    for (const name of result.refused)
      say(trf("{0} túl nagy (>32 MB); használd a Feldragone linket.", "{0} exceeds 32 MB; use Feldragone.", [name]));
  };

  const send = async () => {
    const text = draft.trim();
    const files = staged;
    if (!shownId || (!text && !files.length) || sending) return;
    setSending(true);
    setDraft("");
    setStaged([]);
    const outgoing: OutgoingMessage = {
      channelId: shownId,
      sender: ownName,
      requested: "text",
      text,
      files: files.map((entry) =>
        entry.kind === "file" ? { name: entry.file.name, file: entry.file } : { name: entry.name, uri: entry.uri },
      ),
    };
    const optimistic = optimisticMessage(outgoing, { sender_device_id: ownNodeId }) as Message;
    setMessages((list) => [...list, optimistic]);
    try {
      const stored = (await sendChatMessage(outgoing)) as Message;
      // The list shows the room chosen now: a room left during the send keeps its message.
      if (shownRef.current === outgoing.channelId) setMessages((list) => settleOptimistic(list, optimistic.id, stored));
    } catch (failure) {
      // What was typed or attached while the send was on its way stays beside what comes back,
      // in the room it was meant for: a room shown since never gets it.
      const giveBack = (current: { text: string; staged: Staged[] }) => ({
        text: restoredDraft(text, current.text, " "),
        staged: [...files, ...current.staged].slice(0, kMaxStaged),
      });
      if (shownRef.current === outgoing.channelId) {
        setDraft((current) => giveBack({ text: current, staged: [] }).text);
        setStaged((current) => giveBack({ text: "", staged: current }).staged);
      } else popoverRoomDrafts.change(outgoing.channelId, (kept) => ({ ...kept, ...giveBack(kept) }));
      setMessages((list) => list.filter((m) => m.id !== optimistic.id));
      say((failure as Error)?.message || tr("Küldési hiba", "Send error"));
    } finally {
      setSending(false);
    }
  };

  const openDirect = async (targetType: string, targetId: string, label: string) => {
    try {
      const channel = await api.talkOpenDirect({
        body: { target_type: targetType, target_id: targetId, target_label: label },
      });
      await loadSummary(channel.id);
      select(channel.id);
    } catch {
      // Not reported.
    }
  };
  // One room per click: Create waits for the room's answer, and a second start is ignored.
  const creating = useBusyAction(() => undefined);
  const createRoom = () =>
    creating.run(async () => {
      if (!newRoom.name.trim()) return;
      const channel = await api.talkChannelsCreate({
        body: { name: newRoom.name.trim(), visibility: newRoom.private ? "private" : "public" },
      });
      setNewRoom({ open: false, name: "", private: false });
      await loadSummary(channel.id);
      select(channel.id);
      // A failure is not reported.
    });
  const capture = async () => {
    try {
      await api.pellinorCaptureOs();
      await loadClips();
      say(tr("Vágólap elmentve", "Clipboard captured"));
    } catch {
      // Not reported.
    }
  };
  const copyClip = async (item: ClipboardItem) => {
    try {
      await api.pellinorCopy(item.id);
      setCopiedId(item.id);
      window.setTimeout(() => setCopiedId((id) => (id === item.id ? "" : id)), 1400);
    } catch {
      // Not reported.
    }
  };
  const insertClip = (item: ClipboardItem) => {
    setDraft((text) => (text ? `${text}\n${item.content}` : item.content));
    setTab("chat");
  };

  const title = shown ? `#${channelTitle(shown, tr)}` : "Murrowen Zozuz Hub";
  const subtitle =
    status ||
    serviceText(shown?.topic ?? "", tr) ||
    tr("Titkosított P2P gyorskommunikáció", "Encrypted P2P quick chat");
  const rooms = channels.filter((c) => matchesSearch(search, c.name, c.topic, c.target_label));
  const machines = (directory?.machines ?? []).filter((m) =>
    matchesSearch(search, m.name, m.os, (m as { logged_in_user_name?: string }).logged_in_user_name),
  );
  const people = (directory?.users ?? []).filter((u) => matchesSearch(search, u.display_name, u.email, u.quendrial_id));
  // The online people and machines (and rooms with unread messages) of the embedded sheet's strip.
  const onlineHeads = embedded ? quickHubContacts(directory, unread, channels, {}, 8) : [];
  const shownClips = clips.filter((item) => matchesSearch(clipSearch, item.title, item.content)).slice(0, 40);

  return (
    <div
      className={`overlay overlay-popover talk-popover${dragging ? " dragging" : ""}`}
      data-testid="talk-popover"
      data-embedded={embedded ? "1" : "0"}
      onDragOver={(event) => {
        if (tab !== "chat" || !event.dataTransfer.types.includes("Files")) return;
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={(event) => {
        if (tab !== "chat") return;
        event.preventDefault();
        setDragging(false);
        addFiles(Array.from(event.dataTransfer.files));
      }}
    >
      <header className="talk-popover-head">
        <span className="talk-avatar" style={{ background: avatarColor(shown?.id || "murrowen") }}>
          {initialsOf(shown?.name ?? "")}
        </span>
        <div className="talk-popover-title">
          <strong data-testid="talk-popover-title">{title}</strong>
          <small data-testid="talk-popover-subtitle">{subtitle}</small>
        </div>
        <ToolButtons
          tools={[
            {
              title: tr("Képernyőfelvétel", "Screen recording"),
              icon: <Video size={14} />,
              onClick: () => openApp("omberlayne", "record"),
            },
            {
              title: tr("Megnyitás a fő ablakban", "Open in the main window"),
              icon: <ExternalLink size={14} />,
              onClick: openInMain,
              testId: "talk-popover-open",
            },
            { title: tr("Bezárás", "Close"), icon: <X size={14} />, onClick: close, testId: "talk-popover-close" },
          ]}
        />
      </header>
      <TabStrip
        as="nav"
        className="talk-popover-tabs"
        value={tab}
        onChange={setTab}
        tabs={(
          [
            ["chat", "Chat"],
            ["rooms", tr("Szobák", "Rooms")],
            ["pellinor", "Pellinor"],
          ] as const
        ).map(([id, label]) => ({ id, label, testId: `talk-popover-tab-${id}` }))}
      />

      {tab === "chat" && (
        <>
          {embedded && onlineHeads.length > 0 && (
            <div className="talk-popover-pills" data-testid="talk-popover-online">
              {onlineHeads.map((head) => (
                <TalkPill
                  key={head.id}
                  testId="talk-popover-online-head"
                  id={head.id}
                  name={head.name}
                  initials={head.initials}
                  color={head.color}
                  unread={head.unread}
                  onClick={() =>
                    head.channelId ? select(head.channelId) : void openDirect(head.kind, head.targetId, head.name)
                  }
                />
              ))}
            </div>
          )}
          <div className="talk-popover-pills" data-testid="talk-popover-pills">
            {channels.slice(0, 12).map((channel) => (
              <TalkPill
                key={channel.id}
                testId="talk-popover-pill"
                id={channel.id}
                on={channel.id === shownId}
                name={channelTitle(channel, tr)}
                initials={initialsOf(channel.name)}
                color={avatarColor(channel.id || channel.name)}
                unread={unread[channel.id] ?? 0}
                onClick={() => select(channel.id)}
              />
            ))}
            <button
              type="button"
              className="talk-pill new"
              title={tr("Új szoba", "New room")}
              onClick={() => {
                setTab("rooms");
                setNewRoom((room) => ({ ...room, open: true }));
              }}
            >
              <Plus size={14} />
            </button>
          </div>
          <div className="talk-popover-messages" data-testid="talk-popover-messages">
            {messages.length === 0 && (
              <p className="talk-empty" data-testid="talk-popover-empty">
                {tr(
                  "Még nincs üzenet ebben a szobában. Írj vagy húzz ide fájlokat lent!",
                  "No messages here yet. Write or drag & drop files below!",
                )}
              </p>
            )}
            {messages.slice(-60).map((message) => {
              const mine = isMine(message, ownNodeId);
              return (
                <div
                  key={message.id}
                  className={`talk-popover-message${mine ? " mine" : ""}`}
                  data-testid="talk-popover-message"
                  data-mine={mine ? "1" : "0"}
                >
                  {!mine &&
                    (pageImageSource(message.sender_avatar_url) ? (
                      <img className="talk-avatar small" src={message.sender_avatar_url} alt="" />
                    ) : (
                      <span className="talk-avatar small" style={{ background: avatarColor(message.sender) }}>
                        {initialsOf(message.sender)}
                      </span>
                    ))}
                  <div className="talk-bubble-body">
                    <small>
                      {!mine && <strong>{message.sender} </strong>}
                      {new Date(message.created_at_ms).toLocaleTimeString(bcp47, {
                        hour: "2-digit",
                        minute: "2-digit",
                      })}
                    </small>
                    <div>{message.translated_body || message.body}</div>
                    {(message.attachments ?? []).map((attachment) => (
                      <PopoverAttachment
                        key={attachment.id}
                        attachment={attachment}
                        connection={connection}
                        version={version}
                        say={say}
                        onOpenCommander={() => openApp("varmello", null)}
                      />
                    ))}
                    {(message.attachments ?? []).length === 0 && message.attachment_name && (
                      <div className="talk-attachment">{message.attachment_name}</div>
                    )}
                  </div>
                </div>
              );
            })}
            <div ref={listEnd} />
          </div>
          {staged.length > 0 && (
            <div className="talk-staged" data-testid="talk-popover-staged">
              {staged.map((entry, index) => (
                <span key={`${stagedName(entry)}-${index}`} className="talk-staged-chip">
                  {stagedName(entry)}
                  <button
                    type="button"
                    title={tr("Eltávolítás", "Remove")}
                    onClick={() => setStaged((list) => list.filter((_, i) => i !== index))}
                  >
                    <X size={10} />
                  </button>
                </span>
              ))}
            </div>
          )}
          <div className="talk-popover-composer">
            <button type="button" title="Pellinor" onClick={() => setTab("pellinor")}>
              <ClipboardList size={14} />
            </button>
            <label className="talk-file-button" title={tr("Fájl csatolása", "Attach a file")}>
              <Paperclip size={14} />
              <FileInput multiple hidden testId="talk-popover-file" onFiles={addFiles} />
            </label>
            <button
              type="button"
              data-testid="talk-popover-feldragone"
              title={tr("Murrowen — Fájl & Mappa csatolása", "Murrowen — Attach Files & Folders")}
              onClick={() => setPickerOpen(true)}
            >
              <FolderOpen size={14} />
            </button>
            <button
              type="button"
              data-testid="talk-popover-record"
              title={tr("Képernyőfelvétel", "Screen recording")}
              onClick={() => openApp("omberlayne", "record")}
            >
              <Video size={14} />
            </button>
            <input
              value={draft}
              data-testid="talk-popover-draft"
              placeholder={tr("Válasz…", "Reply…")}
              onPaste={(event) => takeEventFiles(event, event.clipboardData?.files, addFiles)}
              onChange={(event) => setDraft(event.target.value)}
              onKeyDown={(event) => {
                if (isEnterToSend(event)) {
                  event.preventDefault();
                  void send();
                }
              }}
            />
            <button
              type="button"
              data-testid="talk-popover-send"
              disabled={!shownId || (!draft.trim() && !staged.length) || sending}
              onClick={() => void send()}
            >
              <Send size={14} />
            </button>
          </div>
        </>
      )}

      {tab === "rooms" && (
        <div className="talk-popover-rooms" data-testid="talk-popover-rooms">
          <div className="talk-row">
            <TextInput
              placeholder={tr("Keresés", "Search")}
              testId="talk-popover-search"
              value={search}
              onValue={setSearch}
            />
            <button
              type="button"
              data-testid="talk-popover-new-room"
              onClick={() => setNewRoom((room) => ({ ...room, open: !room.open }))}
            >
              <Plus size={14} />
            </button>
          </div>
          {newRoom.open && (
            <div className="talk-row" data-testid="talk-popover-room-form">
              <EnterInput
                testId="talk-popover-room-name"
                placeholder={tr("Szoba neve", "Room name")}
                value={newRoom.name}
                onValue={(name) => setNewRoom((room) => ({ ...room, name }))}
                onEnter={() => void createRoom()}
              />
              <Checkbox
                className=""
                checked={newRoom.private}
                onChange={(checked) => setNewRoom((room) => ({ ...room, private: checked }))}
                label={tr("Privát", "Private")}
              />
              <button
                type="button"
                data-testid="talk-popover-room-create"
                disabled={creating.busy}
                onClick={() => void createRoom()}
              >
                {tr("Létrehozás", "Create")}
              </button>
            </div>
          )}
          <TabStrip
            className="talk-popover-tabs small"
            value={roomsTab}
            onChange={setRoomsTab}
            tabs={(
              [
                ["rooms", trf("Szobák ({0})", "Rooms ({0})", [rooms.length])],
                ["machines", trf("Gépek ({0})", "Machines ({0})", [machines.length])],
                ["people", trf("Emberek ({0})", "People ({0})", [people.length])],
              ] as const
            ).map(([id, label]) => ({ id, label, testId: `talk-popover-rooms-${id}` }))}
          />
          <div className="talk-cards">
            {roomsTab === "rooms" &&
              rooms.map((channel) => (
                <TalkCard
                  key={channel.id}
                  testId="talk-popover-room"
                  id={channel.id}
                  title={`#${channelTitle(channel, tr)}`}
                  badge={(unread[channel.id] ?? 0) > 0 ? unreadBadge(unread[channel.id]) : undefined}
                  detail={serviceText(channel.topic ?? "", tr)}
                  onClick={() => select(channel.id)}
                />
              ))}
            {roomsTab === "machines" &&
              machines.map((machine) => (
                <TalkCard
                  key={machine.id}
                  testId="talk-popover-machine"
                  title={machine.name}
                  detail={machine.os}
                  onClick={() => void openDirect("dm_device", machine.node_id || machine.id, machine.name)}
                />
              ))}
            {roomsTab === "people" &&
              people.map((user) => (
                <TalkCard
                  key={user.id}
                  testId="talk-popover-person"
                  title={user.display_name}
                  detail={user.email}
                  onClick={() =>
                    void openDirect("dm_user", user.quendrial_id || user.email || user.id, user.display_name)
                  }
                />
              ))}
          </div>
        </div>
      )}

      {tab === "pellinor" && (
        <div className="talk-popover-rooms" data-testid="talk-popover-clips">
          <div className="talk-row">
            <TextInput placeholder={tr("Keresés", "Search")} value={clipSearch} onValue={setClipSearch} />
            <button type="button" data-testid="talk-popover-capture" onClick={() => void capture()}>
              {tr("+ Vágólap", "+ Capture")}
            </button>
            <button type="button" onClick={() => openApp("pellinor", null)}>
              <ExternalLink size={14} />
            </button>
          </div>
          {shownClips.length === 0 && (
            <p className="talk-empty">{tr("Még nincs mentett Pellinor elem.", "No saved Pellinor items yet.")}</p>
          )}
          <div className="talk-cards">
            {shownClips.map((item) => (
              <div key={item.id} className="talk-card" data-testid="talk-popover-clip">
                <strong>{item.title || item.kind}</strong>
                <small>{clipPreview(item.content)}</small>
                <div className="talk-row">
                  <button type="button" onClick={() => void copyClip(item)}>
                    <Copy size={12} /> {copiedId === item.id ? "✓" : ""}
                  </button>
                  <button type="button" data-testid="talk-popover-insert" onClick={() => insertClip(item)}>
                    {tr("Beszúrás", "Insert")}
                  </button>
                </div>
              </div>
            ))}
          </div>
        </div>
      )}
      {pickerOpen && (
        <AttachPicker
          title={tr("Murrowen — Fájl & Mappa csatolása", "Murrowen — Attach Files & Folders")}
          initialUri={shown?.linked_folder_uri || "local:///"}
          onClose={() => setPickerOpen(false)}
          onSelectMultiple={(uris) => {
            setPickerOpen(false);
            const picked = uris.map((uri) => ({ kind: "uri" as const, uri, name: uri.split("/").pop() || uri }));
            setStaged((list) => [...list, ...picked].slice(0, kMaxStaged));
          }}
        />
      )}
    </div>
  );
}

/** A room, machine or person of the rooms tab: its name, an unread count, one line below. */
function TalkCard(props: {
  testId: string;
  id?: string;
  title: string;
  badge?: string;
  detail?: string;
  onClick: () => void;
}) {
  return (
    <button type="button" className="talk-card" data-testid={props.testId} data-id={props.id} onClick={props.onClick}>
      <strong>{props.title}</strong>
      {props.badge !== undefined && <span className="talk-pill-badge">{props.badge}</span>}
      <small>{props.detail}</small>
    </button>
  );
}

/** A round room or contact head: its initials on its colour, and its unread count when above 0. */
function TalkPill(props: {
  testId: string;
  id: string;
  on?: boolean;
  name: string;
  initials: string;
  color: string;
  unread: number;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={`talk-pill${props.on ? " on" : ""}`}
      data-testid={props.testId}
      data-id={props.id}
      title={props.name}
      style={{ background: props.color }}
      onClick={props.onClick}
    >
      {props.initials}
      {props.unread > 0 && (
        <span className="talk-pill-badge" data-testid={`${props.testId}-badge`}>
          {unreadBadge(props.unread)}
        </span>
      )}
    </button>
  );
}
