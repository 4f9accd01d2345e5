// The chat popover: one room's last messages with a composer, the rooms, machines and people,
// and the clipboard history. It is the popover window's page beside the chat bubble, and the
// quick sheet of the page's chat orb (embedded).
import { ToolButtons } from "../../components/ToolButtons";
import { ExternalLink, Video, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { TabStrip } from "../../components/TabStrip";
import { useFlashText } from "../../components/useFlashText";
import { useKeptState } from "../../helpers/kept-state";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import { api } from "../../shell/api";
import {
  markChannelRead,
  onShellEvent,
  openPassAppInMain,
  openTalkChannelInMain,
  toggleTalkPopover,
} from "../../shell/bridge/commands";
import { avatarColor, initialsOf, quickHubContacts } from "../../shell/chat-rules";
import { getConnection } from "../../shell/connection";
import { parsePageAddress } from "../../shell/modes";
import { useOverlayTheme } from "../../shell/theme";
import type { TalkChannel, TalkDirectory, TalkMessage } from "../chat/chat-rules";
import { channelTitle, mergeLiveMessage, refreshedFeed } from "../chat/room-rules";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/chat";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import {
  optimisticMessage,
  restoredDraft,
  sendChatMessage,
  settleOptimistic,
  type OutgoingMessage,
} from "../chat/send-message";
import { kTalkFramesResumed, useTalkFrames } from "../chat/talk-frames";
import { AttachPicker } from "../chat/AttachPicker";
import type { ClipboardItem } from "../clipboard/clipboard-rules";
import { countFrame, popoverTab, stageFiles, kMaxStaged, type PopoverTab, type Staged } from "./popover-rules";
import { popoverRoomDrafts } from "../chat/room-drafts";
import { PopoverClips, usePopoverClips } from "./PopoverClips";
import { PopoverComposer } from "./PopoverComposer";
import { PopoverHeads } from "./PopoverHeads";
import { PopoverMessages } from "./PopoverMessages";
import { kClosedNewRoom, PopoverRooms, type NewRoomForm, type RoomsTab } from "./PopoverRooms";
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
  const { tr, trf } = useI18n();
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
  const [draft, setDraft] = useState("");
  const [sending, setSending] = useState(false);
  const [staged, setStaged] = useState<Staged[]>([]);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [roomsTab, setRoomsTab] = useState<RoomsTab>("rooms");
  const [search, setSearch] = useState("");
  // The new room's form as it was left, for the window's life: the orb's quick sheet closed and
  // opened again shows it open with its name and private switch until the room is made.
  const [newRoom, setNewRoom] = useKeptState<NewRoomForm>("talk-popover.new-room", kClosedNewRoom);
  const [version, setVersion] = useState(0);
  const [status, say] = useFlashText(2600);
  const clips = usePopoverClips(say);
  const loadClips = clips.load;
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
      say(serviceText((failure as Error)?.message ?? "", tr) || tr("Küldési hiba", "Send error"));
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
      setNewRoom(kClosedNewRoom);
      await loadSummary(channel.id);
      select(channel.id);
      // A failure is not reported.
    });
  const insertClip = (item: ClipboardItem) => {
    setDraft((text) => (text ? `${text}\n${item.content}` : item.content));
    setTab("chat");
  };

  const title = shown ? `#${channelTitle(shown, tr)}` : "Murrowen Zozuz Hub";
  const subtitle =
    status ||
    serviceText(shown?.topic ?? "", tr) ||
    tr("Titkosított P2P gyorskommunikáció", "Encrypted P2P quick chat");
  // The online people and machines (and rooms with unread messages) of the embedded sheet's strip.
  const onlineHeads = embedded ? quickHubContacts(directory, unread, channels, {}, 8) : [];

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
          <PopoverHeads
            onlineHeads={onlineHeads}
            channels={channels}
            shownId={shownId}
            unread={unread}
            onSelect={select}
            onOpenDirect={(kind, targetId, name) => void openDirect(kind, targetId, name)}
            onNewRoom={() => {
              setTab("rooms");
              setNewRoom((room) => ({ ...room, open: true }));
            }}
          />
          <PopoverMessages
            messages={messages}
            ownNodeId={ownNodeId}
            connection={connection}
            version={version}
            say={say}
            onOpenCommander={() => openApp("varmello", null)}
            endRef={listEnd}
          />
          <PopoverComposer
            draft={draft}
            onDraft={setDraft}
            staged={staged}
            onUnstage={(index) => setStaged((list) => list.filter((_, i) => i !== index))}
            hasRoom={Boolean(shownId)}
            sending={sending}
            onSend={() => void send()}
            onAddFiles={addFiles}
            onClipboard={() => setTab("pellinor")}
            onPickFiles={() => setPickerOpen(true)}
            onRecord={() => openApp("omberlayne", "record")}
          />
        </>
      )}

      {tab === "rooms" && (
        <PopoverRooms
          channels={channels}
          directory={directory}
          unread={unread}
          search={search}
          onSearch={setSearch}
          roomsTab={roomsTab}
          onRoomsTab={setRoomsTab}
          newRoom={newRoom}
          onNewRoom={setNewRoom}
          creating={creating.busy}
          onCreate={() => void createRoom()}
          onSelect={select}
          onOpenDirect={(kind, targetId, name) => void openDirect(kind, targetId, name)}
        />
      )}

      {tab === "pellinor" && (
        <PopoverClips clips={clips} onInsert={insertClip} onOpenPellinor={() => openApp("pellinor", null)} />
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
