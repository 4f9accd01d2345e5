// Chat (module `murrowen`): the rooms, machines, people and agents of the mesh in the sidebar,
// the selected conversation with its messages and attachments, meeting notes, whiteboard and
// linked project and files, the chat's overlay and do-not-disturb switches and the sync button.
// Live updates come over "/ws/signal": the room "talk:__all__" for every chat event, the room
// "talk:<id>" for the selected channel's presence and whiteboard strokes.
import { ArrowLeft } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { firstPageQuery, firstPageThenWhole, pageRows } from "../../helpers/list-page";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { useI18n } from "../../i18n/I18nProvider";
import { openSignalSocket, type SignalSocket } from "../../shell/addresses";
import { api } from "../../shell/api";
import { clearPendingTalkBubble, markChannelRead, openExternal, setTalkActiveView } from "../../shell/bridge/commands";
import { getConnection } from "../../shell/connection";
import type { ModuleViewProps } from "../../shell/views";
import { CallPanel, guestCallAddress, IncomingCallBanner, useCallEngine, useCallRunsHere } from "./CallPanel";
import { callerLabel, subtitleText } from "./call-rules";
import { ChatComposer, useStaging, type StagedAttachment } from "./ChatComposer";
import { ChatFeed, type AttachmentLinks } from "./ChatFeed";
import { ChatSidebar } from "./ChatSidebar";
import {
  optimisticMessage,
  restoredDraft,
  sendChatMessage,
  settleOptimistic,
  type OutgoingMessage,
} from "./send-message";
import { kTalkFramesResumed, useTalkFrames } from "./talk-frames";
import { useChatSwitches } from "./chat-switches";
import { ConversationHeader } from "./ConversationHeader";
import { FilesTab, NotesTab, WhiteboardTab, type Stroke } from "./ChatTabs";
import {
  applyPresence,
  callRoomLabel,
  replyingAgent,
  type PresenceEvent,
  type TalkAttachment,
  type TalkChannel,
  type TalkDirectory,
  type TalkMessage,
} from "./chat-rules";
import "../../components/split-view.css";
import "../../components/panel-card.css";
import "./chat.css";
import { useComposerAssist } from "./ComposerAssist";
import { appendDictated, useDictation } from "./Dictation";
import { kEmptyRoomForm, MembersDialog, RoomDialog, type RoomForm } from "./RoomDialogs";
import { SwitchButton } from "./ChatButtons";
import { SenderStrip } from "./SenderStrip";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { TabStrip } from "../../components/TabStrip";
import {
  addChannelIfMissing,
  agentDirect,
  applyDeliveryUpdate,
  channelTitle,
  countUnread,
  hasFiles,
  machineDirect,
  membersUpdateBody,
  mergeLiveMessage,
  refreshedFeed,
  rememberSeen,
  roomCreateBody,
  sortChannels,
  touchChannel,
  upsertChannel,
  userDirect,
  type DirectRequest,
  type FeedFilter,
} from "./room-rules";
import { errorText } from "../../components/error-text";
import { orToastFailure } from "../../components/toast-failure";
import { boardFrame, drawnElsewhere } from "./board-frames";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import { attachmentLink } from "./attachment-link";
import { chatRoomDrafts } from "./room-drafts";

type Tab = "chat" | "notes" | "whiteboard" | "files";
type Project = { id: string; name: string };
interface CacheEntry {
  channels: TalkChannel[];
  directory: TalkDirectory | null;
}
const kCacheKey = "murrowen_v1";
const kDirectoryPollMs = 12_000;
// The latest messages of a room read when it opens.
const kRoomMessages = 400;

export default function MurrowenView(props: ModuleViewProps) {
  const { tr, trf, isHu } = useI18n();
  const toast = props.showToast;
  const phone = props.phone;
  const phoneNow = useRef(phone);
  phoneNow.current = phone;
  const cached = useMemo(() => readViewCache<CacheEntry>(kCacheKey), []);
  const call = useCallEngine();
  const callHere = useCallRunsHere();
  const [subtitleLang, setSubtitleLang] = useState("en");
  const [subtitleLine, setSubtitleLine] = useState("");
  const [banner, setBanner] = useState<{ room: string; caller: string } | null>(null);
  const [channels, setChannels] = useState<TalkChannel[]>(() => sortChannels(cached?.channels ?? []));
  const [directory, setDirectory] = useState<TalkDirectory | null>(cached?.directory ?? null);
  // Without cached rooms the view shows its loading placeholder until the first answer.
  const [roomsLoaded, setRoomsLoaded] = useState(Boolean(cached));
  const handedChannel = props.moduleHandOver?.id ?? "";
  // The channel handed over that the rooms read from the service have not yet answered for: the
  // first read after the hand-over selects it, or says that it is gone; later reads (a sync, a
  // conversion) leave the room the user chose since.
  const handed = useRef(handedChannel);
  const [selectedId, setSelectedId] = useState(() => handedChannel || cached?.channels?.[0]?.id || "");
  const [pane, setPane] = useState<"list" | "chat">(handedChannel ? "chat" : "list");
  const [more, setMore] = useState(false);
  const [messages, setMessages] = useState<TalkMessage[]>([]);
  // Whether a room's messages were read once: the composer's links (projects, contacts) wait for it.
  const [roomRead, setRoomRead] = useState(false);
  const [unread, setUnread] = useState<Record<string, number>>({});
  const [filter, setFilter] = useState<FeedFilter>("all");
  const [tab, setTab] = useState<Tab>("chat");
  const [draft, setDraft] = useState("");
  const [location, setLocation] = useState("");
  const [sending, setSending] = useState(false);
  const [notes, setNotes] = useState("");
  const [notesDirty, setNotesDirty] = useState(false);
  const [strokes, setStrokes] = useState<Stroke[]>([]);
  const [roomDialog, setRoomDialog] = useState(false);
  // The new room's form as the dialog left it: it opens again with it until a room is made.
  const [roomForm, setRoomForm] = useState<RoomForm>(kEmptyRoomForm);
  const [membersDialog, setMembersDialog] = useState(false);
  const [present, setPresent] = useState<string[]>([]);
  const [connection, setConnection] = useState<{ url: string; token: string } | null>(null);
  const [versions, setVersions] = useState<Record<string, number>>({});
  const [failed, setFailed] = useState<Set<string>>(() => new Set());
  const seen = useRef(new Set<string>());
  const roomSocket = useRef<SignalSocket | null>(null);
  const staging = useStaging(toast);

  const selected = useMemo(() => channels.find((c) => c.id === selectedId) ?? null, [channels, selectedId]);
  const knownChannels = useRef(channels);
  knownChannels.current = channels;
  const self = directory?.self_identity;
  const userLabel = self?.display_name || props.currentUserLabel || tr("Felhasználó", "User");
  const lang = isHu ? "hu" : "en";

  // The live handlers read the latest values through a ref: the sockets stay open across renders.
  const live = useRef({ selectedId, deviceId: "", userLabel, callIdle: true });
  live.current = {
    selectedId,
    deviceId: self?.device_id ?? "",
    userLabel,
    callIdle: call.state.status === "idle",
  };

  const replaceChannel = useCallback((channel: TalkChannel) => setChannels((list) => upsertChannel(list, channel)), []);

  // The room's latest messages: a screenful first, then the last 400 behind it. The first page of
  // the room chosen when the rooms arrive is asked for at once, before that choice is drawn.
  const latest = useCallback(
    (room: string, query: { offset: number; limit: number }) =>
      api.talkMessagesList(room, { query }).then((answer: unknown) => pageRows<TalkMessage>(answer) ?? []),
    [],
  );
  const earlyPage = useRef<{ room: string; page: Promise<TalkMessage[]> } | null>(null);
  const askFirstPage = useCallback(
    (room: string) => {
      if (room && earlyPage.current?.room !== room)
        earlyPage.current = { room, page: latest(room, firstPageQuery()).catch(() => []) };
    },
    [latest],
  );
  // The rooms and the directory are read at opening, on a timer (the directory), after a switch
  // and after a conversion: an older read answering last must not take back what a later one
  // brought (a room just made, a name just changed).
  const channelsOrder = useAnswerOrder();
  const roomsRead = useRef(false);
  const directoryOrder = useAnswerOrder();
  const loadChannels = useCallback(
    () =>
      orToastFailure(toast, async () => {
        const asked = channelsOrder();
        try {
          const sorted = sortChannels(await api.talkChannelsList());
          if (!asked.show()) return;
          roomsRead.current = true;
          const wanted = handed.current;
          handed.current = "";
          if (wanted && !sorted.some((c) => c.id === wanted)) toast(tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en));
          else if (wanted && phoneNow.current) setPane("chat");
          const choose = (current: string) => {
            if (wanted && sorted.some((c) => c.id === wanted)) return wanted;
            if (sorted.length && (!current || !sorted.some((c) => c.id === current))) return sorted[0].id;
            return current;
          };
          const chosen = choose(live.current.selectedId);
          if (chosen !== live.current.selectedId) askFirstPage(chosen);
          setChannels(sorted);
          setSelectedId(choose);
          const cachedEntry = readViewCache<CacheEntry>(kCacheKey);
          writeViewCache(kCacheKey, { channels: sorted, directory: cachedEntry?.directory ?? null });
        } finally {
          setRoomsLoaded(true);
        }
      }),
    [toast, tr, askFirstPage, channelsOrder],
  );

  const loadDirectory = useCallback(async () => {
    const asked = directoryOrder();
    try {
      const found = await api.talkDirectory();
      if (!asked.show()) return;
      setDirectory(found);
      const kept = readViewCache<CacheEntry>(kCacheKey);
      if (kept) writeViewCache(kCacheKey, { ...kept, directory: found });
    } catch {
      // A failed refresh keeps the directory shown.
    }
  }, [directoryOrder]);

  const assist = useComposerAssist({
    selected,
    replaceChannel,
    selectRoom: async (room) => {
      setChannels((list) => addChannelIfMissing(list, room));
      setSelectedId(room.id);
    },
    directory,
    userLabel,
    draft,
    setDraft,
    toast,
    // A project opened from the composer's links or the task dialog is looked for first: it may
    // have been deleted since the projects were read.
    onOpenModule: props.onOpenModule
      ? (id, handOver) =>
          id === "haldervinor" && handOver?.id
            ? void openLinkedProject(handOver.id, () => props.onOpenModule?.(id, handOver))
            : props.onOpenModule?.(id, handOver)
      : undefined,
    networkMayStart: roomRead,
  });
  const projects: Project[] = assist.projects as Project[];
  // The composer is drawn only on the chat tab: a focus asked for while another tab was shown
  // (an agent's chat opened from the sidebar) is given once the composer is there.
  const [composerFocus, askComposerFocus] = useState(0);
  const composerRef = assist.textareaRef;
  useEffect(() => {
    if (composerFocus) composerRef.current?.focus();
  }, [composerFocus, composerRef]);

  // Dictated words for a room left while they were transcribed go into that room's draft.
  const shownNow = () => live.current.selectedId;
  const dictation = useDictation({
    selected,
    insertIntoComposer: (text, room) => {
      if (room && room !== shownNow()) {
        chatRoomDrafts.change(room, (kept) => ({ ...kept, text: appendDictated(kept.text, text) }));
        return;
      }
      const next = appendDictated(draft, text);
      assist.onDraftChange(next, next.length);
      assist.textareaRef.current?.focus();
    },
    appendToNotes: (text, room) => {
      const appended = (old: string) => (old ? `${old}\n${text}` : text);
      if (room && room !== shownNow()) {
        const saved = knownChannels.current.find((c) => c.id === room)?.meeting_notes ?? "";
        chatRoomDrafts.change(room, (kept) => ({ ...kept, notes: appended(kept.notes ?? saved) }));
        return;
      }
      setNotes(appended);
      setNotesDirty(true);
    },
    sendTranscript: (text) => sendSpoken(text),
    toast,
  });

  // Opening: the lists and the directory, then the directory every 12 s.
  useEffect(() => {
    void loadChannels();
    void loadDirectory();
    const timer = window.setInterval(() => void loadDirectory(), kDirectoryPollMs);
    void getConnection()
      .then(setConnection)
      .catch(() => undefined);
    return () => {
      window.clearInterval(timer);
      void setTalkActiveView(false, null);
    };
  }, [loadChannels, loadDirectory]);
  const switches = useChatSwitches({
    toast,
    reload: useCallback(
      () => Promise.all([loadChannels(), loadDirectory()]).then(() => undefined),
      [loadChannels, loadDirectory],
    ),
  });

  // A channel handed over later selects that channel.
  const onConsume = props.onConsumeInitialChannel;
  useEffect(() => {
    if (!handedChannel) return;
    // A channel missing from the rooms read already is looked for in a fresh read (a room just
    // made elsewhere), which selects it or says that it is gone.
    if (roomsRead.current && !knownChannels.current.some((c) => c.id === handedChannel)) {
      handed.current = handedChannel;
      void loadChannels();
    } else {
      if (!roomsRead.current) handed.current = handedChannel;
      setSelectedId(handedChannel);
      if (phone) setPane("chat");
    }
    onConsume?.();
  }, [handedChannel, phone, onConsume, loadChannels]);

  // Selecting a channel: tell the frame and the shell, mark it read, load its messages, follow
  // its room for presence and whiteboard strokes.
  const onActiveChannelChange = props.onActiveChannelChange;
  useEffect(() => {
    onActiveChannelChange?.(selectedId || null);
    if (!selectedId) return;
    void setTalkActiveView(true, selectedId);
    void clearPendingTalkBubble(selectedId);
    void markChannelRead(selectedId);
    setUnread((counts) => ({ ...counts, [selectedId]: 0 }));
  }, [selectedId, userLabel, onActiveChannelChange]);

  // The composer's text, staged files and typed location and the edited notes are the shown
  // room's own: they are kept as that room's draft on every change, and another room chosen shows
  // its own draft instead. The notes and the board are taken from the selected channel's record
  // once it is known (a channel handed over before the rooms arrived is not yet), unless the room
  // kept edited notes; after that notes without edits of their own follow the record (a fresh
  // load, another machine's save), while the board keeps its strokes until another channel is
  // chosen.
  const selectedNotes = selected?.meeting_notes ?? "";
  const selectedStrokes = selected?.whiteboard_strokes;
  const draftsOf = useRef("");
  const shownId = selected ? selectedId : "";
  const staged = staging.staged;
  useEffect(() => {
    // Skipped in the commit that changes the room: the values are still the room left's.
    if (draftsOf.current === shownId)
      chatRoomDrafts.keep(shownId, { text: draft, staged, location, notes: notesDirty ? notes : null });
  }, [shownId, draft, staged, location, notes, notesDirty]);
  const setStaged = staging.setStaged;
  const closeSuggestions = assist.closeSuggestions;
  useEffect(() => {
    if (draftsOf.current !== shownId) {
      draftsOf.current = shownId;
      const kept = chatRoomDrafts.kept(shownId);
      setDraft(kept.text);
      setStaged(kept.staged);
      setLocation(kept.location ?? "");
      closeSuggestions();
      setNotes(kept.notes ?? selectedNotes);
      setNotesDirty(kept.notes !== null);
      setStrokes((Array.isArray(selectedStrokes) ? selectedStrokes : []) as Stroke[]);
    } else if (!notesDirty) setNotes(selectedNotes);
    // The strokes are read with the channel only: live strokes and undo keep the local board.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownId, selectedNotes, notesDirty]);

  // After a lost connection the board takes the strokes of the room's record read again: the
  // strokes drawn elsewhere meanwhile never came as live frames.
  const boardFollowsRecord = useRef(false);
  useEffect(() => {
    if (!boardFollowsRecord.current || !selectedStrokes) return;
    boardFollowsRecord.current = false;
    setStrokes((Array.isArray(selectedStrokes) ? selectedStrokes : []) as Stroke[]);
  }, [selectedStrokes]);

  useEffect(() => {
    if (!selectedId) {
      setMessages([]);
      return;
    }
    let stopped = false;
    setMessages([]);
    const show = (list: TalkMessage[]) => {
      if (stopped) return;
      list.forEach((m) => rememberSeen(seen.current, m.id));
      setMessages(list);
    };
    const early = earlyPage.current?.room === selectedId ? earlyPage.current.page : null;
    earlyPage.current = null;
    void firstPageThenWhole<TalkMessage>(
      () => early ?? latest(selectedId, firstPageQuery()),
      show,
      () => stopped,
      () => latest(selectedId, { offset: 0, limit: kRoomMessages }),
    )
      .then(show)
      .catch(() => !stopped && setMessages([]))
      .finally(() => setRoomRead(true));
    return () => {
      stopped = true;
    };
  }, [selectedId, latest]);

  // The selected room's presence and whiteboard strokes, under the user's name (which the
  // directory may still change: the messages are not read again for that).
  useEffect(() => {
    if (!selectedId) return;
    setPresent([]);
    const peer = userLabel;
    const socket = openSignalSocket(
      `talk:${selectedId}`,
      peer,
      (event) => {
        const frame = event as PresenceEvent & { stroke?: Stroke };
        if (frame.type === "wb_stroke" && frame.stroke && drawnElsewhere(frame, peer)) {
          setStrokes((list) => [...list, frame.stroke as Stroke]);
          return;
        }
        if (frame.type === "wb_clear" && drawnElsewhere(frame, peer)) {
          setStrokes([]);
          return;
        }
        setPresent((list) => applyPresence(list, frame));
        // A newcomer learns who was here before it.
        if (frame.type === "presence_join" && frame.peer && frame.peer !== peer)
          socket.send({ type: "presence_hello" });
      },
      () =>
        // Opened again after a lost connection: who left meanwhile is gone, who is here answers the
        // service's announcement of this peer with a hello.
        setPresent([]),
    );
    roomSocket.current = socket;
    return () => {
      socket.close();
      roomSocket.current = null;
    };
  }, [selectedId, userLabel]);

  // The selected room's messages read again (its live events of a lost connection never come).
  const reloadFeed = () => {
    const room = live.current.selectedId;
    if (!room) return;
    void latest(room, { offset: 0, limit: kRoomMessages })
      .then((list) => {
        if (live.current.selectedId !== room) return;
        list.forEach((m) => rememberSeen(seen.current, m.id));
        setMessages((current) => refreshedFeed(list, current));
      })
      .catch(() => undefined);
  };

  // Every chat event of this machine and the mesh.
  useTalkFrames((frame) => {
    const payload = frame.payload ?? {};
    if (frame.type === kTalkFramesResumed) {
      boardFollowsRecord.current = true;
      void loadChannels();
      void loadDirectory();
      reloadFeed();
      return;
    }
    if (frame.type === "talk_message" && typeof payload.id === "string") {
      const message = payload as unknown as TalkMessage;
      const fresh = rememberSeen(seen.current, message.id);
      if (message.channel_id === live.current.selectedId) {
        void markChannelRead(message.channel_id);
        setMessages((list) => mergeLiveMessage(list, message));
      } else if (fresh) setUnread((counts) => countUnread(counts, message, live.current.deviceId));
      setChannels((list) => touchChannel(list, message));
    } else if (frame.type === "talk_delivery_update") {
      if (payload.channel_id === live.current.selectedId)
        setMessages((list) => applyDeliveryUpdate(list, payload as { id?: string }));
    } else if (frame.type === "talk_attachment_ready") {
      const id = String(payload.att_id ?? payload.attachment_id ?? "");
      if (!id) return;
      setFailed((old) => {
        const next = new Set(old);
        next.delete(id);
        return next;
      });
      setVersions((old) => ({ ...old, [id]: Date.now() }));
    } else if (frame.type === "talk_signal") {
      const signal = payload as { type?: string; room?: string; peer?: string };
      if (signal.type !== "presence_join" || !signal.room?.startsWith("call:")) return;
      const room = signal.room.slice(5);
      if (room === callRoomLabel(live.current.selectedId) && live.current.callIdle)
        setBanner({ room, caller: callerLabel(signal.peer, tr("Partner", "Peer")) });
    } else if (frame.type === "talk_channel_updated" && typeof payload.id === "string") {
      replaceChannel(payload as unknown as TalkChannel);
    }
  });

  const links: AttachmentLinks = {
    address: (attachment: TalkAttachment, download: boolean) =>
      attachmentLink(connection, attachment, versions[attachment.id] ?? 0, download) ?? "",
    failed,
    onFailed: (id) => setFailed((old) => new Set(old).add(id)),
  };

  const select = (id: string) => {
    setSelectedId(id);
    if (phone) setPane("chat");
  };

  const openDirect = async (request: DirectRequest | { target_type: string; target_id: string }) => {
    try {
      const channel = await api.talkOpenDirect({ body: request });
      setChannels((list) => addChannelIfMissing(list, channel));
      setSelectedId(channel.id);
      setTab("chat");
      if (phone) setPane("chat");
      return channel;
    } catch (failure) {
      toast(errorText(failure));
      return null;
    }
  };

  const createRoom = async (
    form: { name: string; topic: string; visibility: "public" | "private" },
    invitation: { names: string[]; memberIds: string[] },
  ) => {
    try {
      const room = await api.talkChannelsCreate({
        body: roomCreateBody(form, invitation, userLabel),
      });
      setChannels((list) => [room, ...list.filter((c) => c.id !== room.id)]);
      select(room.id);
      setRoomForm(kEmptyRoomForm);
      return true;
    } catch {
      // The dialog stays open with its input.
      return false;
    }
  };

  const updateChannel = async (body: Record<string, unknown>) => {
    if (!selected) throw new Error("no channel");
    const channel = await api.talkChannelsUpdate(selected.id, { body });
    replaceChannel(channel);
    return channel;
  };

  const saveMembers = async (
    visibility: "public" | "private",
    invitation: { names: string[]; memberIds: string[] },
  ) => {
    if (!selected) return false;
    return orToastFailure(toast, async () => {
      await updateChannel(membersUpdateBody(selected, visibility, invitation, userLabel));
      toast(tr("Szoba jogosultságai és meghívásai mentve.", "Room permissions & invites saved."));
    });
  };

  // A send from the composer takes its text and staged files and empties it; a spoken text
  // (dictation sent at once, a final live transcript) goes alone, leaves the composer as it is and
  // is not held back by a composer send that is still running. A spoken text that could not be
  // sent is put into the composer so that it is not lost.
  // The composer's link rules of a text whose message then failed have done their work (a task
  // made or noted, a mention notified): the retry of that text in that room does not repeat them.
  const rulesRan = useRef<{ channelId: string; text: string } | null>(null);
  const send = async (requested: "text" | "transcript", extra: StagedAttachment[], spoken?: string) => {
    const fromComposer = spoken === undefined;
    if (!selected || (fromComposer && sending)) return;
    const room = selected;
    const channelId = selected.id;
    const text = (spoken ?? draft).trim();
    const files = fromComposer
      ? [...staging.staged, ...extra.filter((e) => !staging.staged.some((s) => s.uri === e.uri))]
      : [];
    if (!text && !files.length) return;
    if (fromComposer) {
      setSending(true);
      setDraft("");
      staging.setStaged([]);
      assist.closeSuggestions();
    }
    const outgoing: OutgoingMessage = { channelId, sender: userLabel, requested, text, files, lang };
    const optimistic = optimisticMessage(outgoing, {
      sender_verified: Boolean(self?.verified),
      sender_device_name: self?.device_name ?? "",
      sender_device_os: self?.device_os ?? "",
    });
    setMessages((list) => [...list, optimistic]);
    let sent = false;
    try {
      const stored = await sendChatMessage(outgoing, {
        beforeCreate: async () => {
          const ran = rulesRan.current;
          if (text && !(ran?.channelId === channelId && ran.text === text)) {
            await assist.beforeSend(text, room);
            rulesRan.current = { channelId, text };
          }
          const subtitle = subtitleText(text, subtitleLang, isHu);
          if (subtitle) setSubtitleLine(`${userLabel}: ${subtitle}`);
          return subtitle;
        },
      });
      sent = true;
      rulesRan.current = null;
      rememberSeen(seen.current, stored.id);
      // The feed shows the room selected now: a room left during the send keeps its message.
      const stillShown = () => live.current.selectedId === channelId;
      if (stillShown()) setMessages((list) => settleOptimistic(list, optimistic.id, stored));
      const agent = assist.replyAgent || replyingAgent(selected);
      if (agent && text) {
        await orToastFailure(toast, async () => {
          await api.talkAgentReply(channelId, { body: { agent_id: agent, prompt: text, execute_live: true } });
          const reloaded = await api.talkMessagesList(channelId);
          if (stillShown()) setMessages(reloaded);
        });
      }
      if (text) assist.afterSend(text);
    } catch (failure) {
      if (!sent) {
        setMessages((list) => list.filter((m) => m.id !== optimistic.id));
        const giveBack = (current: string) =>
          fromComposer ? restoredDraft(text, current) : appendDictated(current, text);
        // The text goes back to its own room's draft: a room left during the send never gets it.
        if (live.current.selectedId === channelId) setDraft(giveBack);
        else chatRoomDrafts.change(channelId, (kept) => ({ ...kept, text: giveBack(kept.text) }));
      }
      toast(errorText(failure));
    } finally {
      if (fromComposer) setSending(false);
    }
  };
  const sendSpoken = (text: string) => send("transcript", [], text);

  // A conversion and a notes save each run once at a time: their buttons wait for the answer, so a
  // double click makes one project or task.
  const converting = useBusyAction(toast);
  const savingNotes = useBusyAction(toast);
  const convert = async (target: "project" | "task") => {
    if (!selected) return;
    await converting.run(async () => {
      const result = (await api.talkConvert(selected.id, {
        body: { target, project_id: selected.project_id || projects[0]?.id || "" },
      })) as {
        project?: { id: string; name: string } | null;
        task?: { title: string; project_id?: string } | null;
      };
      void loadChannels();
      toast(
        target === "task"
          ? trf("Feladat létrehozva: {0}", "Task created: {0}", [result.task?.title ?? ""])
          : trf("Új projekt létrehozva: {0}", "Project created: {0}", [result.project?.name ?? ""]),
      );
      const projectId = result.project?.id || result.task?.project_id || "";
      if (projectId) props.onOpenHaldervinor?.(projectId);
    });
  };

  // The notes as shown now: a save that answers after more was typed, or after another room was
  // chosen, leaves that draft dirty instead of replacing it with the saved copy.
  const notesNow = useRef({ room: shownId, notes });
  notesNow.current = { room: shownId, notes };
  const saveNotes = () =>
    savingNotes.run(async () => {
      const saved = { room: shownId, notes };
      await updateChannel({ meeting_notes: saved.notes });
      if (notesNow.current.room === saved.room && notesNow.current.notes === saved.notes) setNotesDirty(false);
      else if (notesNow.current.room !== saved.room)
        chatRoomDrafts.change(saved.room, (kept) => (kept.notes === saved.notes ? { ...kept, notes: null } : kept));
      toast(tr("Jegyzet mentve.", "Notes saved."));
    });

  // The service keeps a room's link to a project deleted since: opening it says that the project
  // is gone instead of showing the projects module without it. A list that cannot be read opens it.
  const openHaldervinor = props.onOpenHaldervinor;
  async function openLinkedProject(projectId: string, open: () => void) {
    const list = await api.projectsList().then(
      (answer: unknown) => (Array.isArray(answer) ? (answer as Project[]) : null),
      () => null,
    );
    if (list && !list.some((project) => project.id === projectId)) toast(tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en));
    else open();
  }
  const onOpenProject = openHaldervinor
    ? (projectId: string) => void openLinkedProject(projectId, () => openHaldervinor(projectId))
    : undefined;

  const saveStrokes = (list: Stroke[]) => {
    setStrokes(list);
    void updateChannel({ whiteboard_strokes: list }).catch(() => undefined);
  };

  const sharedCount = messages.filter(hasFiles).length;
  const tabs: Array<[Tab, string]> = [
    ["chat", tr("Hívás és chat", "Call & chat")],
    ["notes", tr("Jegyzetek", "Meeting notes")],
    ["whiteboard", tr("Tábla", "Whiteboard")],
    ["files", `${tr("Projekt és fájlok", "Project & files")} (${sharedCount})`],
  ];
  const showChrome = !phone || more;
  if (!roomsLoaded) return <LoadingPlaceholder moduleId="murrowen" />;

  return (
    <div className={`split-view chat-view${phone ? ` chat-phone chat-pane-${pane}` : ""}`} data-testid="murrowen-view">
      <ChatSidebar
        channels={channels}
        directory={directory}
        selected={selected}
        unread={unread}
        userLabel={userLabel}
        onSelectChannel={select}
        onMachine={(machine) => {
          if (machine.is_self) toast(trf("{0} ez a jelenlegi géped.", "{0} is this machine.", [machine.name]));
          else void openDirect(machineDirect(machine, trf));
        }}
        onUser={(user) => void openDirect(userDirect(user, trf))}
        onAgent={(agent) =>
          void openDirect(agentDirect(agent, trf)).then((channel) => {
            if (!channel) return;
            assist.setReplyAgent(agent.id);
            askComposerFocus((count) => count + 1);
          })
        }
        onOpenDirectId={async (kind, id) => Boolean(await openDirect({ target_type: kind, target_id: id }))}
        onNewRoom={() => setRoomDialog(true)}
        switches={switches}
      />
      <main className="split-main chat-main">
        {selected ? (
          <>
            {phone && (
              <div className="chat-form chat-phone-bar">
                <button type="button" className="low" data-testid="chat-back" onClick={() => setPane("list")}>
                  <ArrowLeft size={14} />
                </button>
                <strong className="chat-room-name">{channelTitle(selected, tr)}</strong>
                <SwitchButton on={more} testId="chat-more" onClick={() => setMore((v) => !v)}>
                  {tr("Bővebb", "More")}
                </SwitchButton>
              </div>
            )}
            {showChrome && (
              <ConversationHeader
                channel={selected}
                directory={directory}
                present={present}
                assist={assist}
                switches={switches}
                onMembers={() => setMembersDialog(true)}
                onOpenProject={onOpenProject}
              />
            )}
            <TabStrip
              as="nav"
              className="chat-tabs"
              tabs={tabs.map(([id, label]) => ({ id, label, testId: `chat-tab-${id}` }))}
              value={tab}
              onChange={setTab}
            />
            {tab === "chat" && banner && banner.room === callRoomLabel(selected.id) && call.state.status === "idle" && (
              <IncomingCallBanner
                caller={banner.caller}
                onJoin={(wantVideo) => {
                  setBanner(null);
                  if (!callHere) {
                    openExternal(guestCallAddress(selected.id));
                    return;
                  }
                  void call.engine.join({
                    roomId: selected.id,
                    displayName: userLabel,
                    wantAudio: true,
                    wantVideo,
                  });
                }}
              />
            )}
            {/* The call panel stays in the page on every tab and in the phone's short layout,
                only hidden there: its tiles play the other participants, and it holds the call's
                recording and live transcript. */}
            <CallPanel
              hidden={tab !== "chat" || !showChrome}
              engine={call.engine}
              state={call.state}
              room={selected}
              userLabel={userLabel}
              syncStatus={directory?.sync_status}
              subtitleLang={subtitleLang}
              onSubtitleLang={setSubtitleLang}
              subtitleLine={subtitleLine}
              onSubtitleLine={setSubtitleLine}
              onTranscript={(text) => void sendSpoken(text)}
              onStartDictation={() => void dictation.dictate("chat")}
              showToast={toast}
            />
            {tab === "chat" && (
              <>
                <ChatFeed
                  channelId={selected.id}
                  messages={messages}
                  filter={filter}
                  onFilter={setFilter}
                  showToolbar={showChrome}
                  assist={assist}
                  links={links}
                  onOpenUri={props.onOpenUriInVarmello}
                  onDropFiles={(files) => void staging.addFiles(files)}
                  toast={toast}
                />
                {showChrome && (
                  <SenderStrip
                    userLabel={userLabel}
                    directory={directory}
                    replyAgent={assist.replyAgent || replyingAgent(selected)}
                    onReplyAgent={assist.setReplyAgent}
                  />
                )}
                <ChatComposer
                  channelLinkedFolder={selected.linked_folder_uri}
                  activeLocalUri={props.activeLocalUri}
                  draft={draft}
                  localPath={location}
                  onLocalPath={setLocation}
                  staging={staging}
                  sending={sending}
                  assist={assist}
                  dictation={dictation}
                  onSend={(kind, extra) => void send(kind, extra)}
                  onMessage={(message) => {
                    if (message.channel_id === live.current.selectedId)
                      setMessages((list) => mergeLiveMessage(list, message));
                  }}
                />
              </>
            )}
            {tab === "notes" && (
              <NotesTab
                channel={selected}
                notes={notes}
                dirty={notesDirty}
                onNotes={(text) => {
                  setNotes(text);
                  setNotesDirty(true);
                }}
                saving={savingNotes.busy}
                onSave={() => void saveNotes()}
                messages={messages}
                dictation={dictation}
                toast={toast}
              />
            )}
            {tab === "whiteboard" && (
              <WhiteboardTab
                channel={selected}
                strokes={strokes}
                author={userLabel}
                onStroke={(stroke) => {
                  saveStrokes([...strokes, stroke]);
                  roomSocket.current?.send(boardFrame("wb_stroke", { stroke }));
                }}
                onUndo={() => saveStrokes(strokes.slice(0, -1))}
                onClear={() => {
                  saveStrokes([]);
                  roomSocket.current?.send(boardFrame("wb_clear"));
                }}
              />
            )}
            {tab === "files" && (
              <FilesTab
                channel={selected}
                projects={projects}
                messages={messages}
                activeLocalUri={props.activeLocalUri}
                onProject={(projectId) =>
                  updateChannel({ project_id: projectId }).then(
                    () => undefined,
                    (failure) => toast(errorText(failure)),
                  )
                }
                onOpenProject={onOpenProject}
                onFolder={(uri, message) =>
                  void updateChannel({ linked_folder_uri: uri })
                    .then(() => toast(message))
                    .catch((failure) => toast(errorText(failure)))
                }
                onOpenUri={props.onOpenUriInVarmello}
                converting={converting.busy}
                onConvert={(target) => void convert(target)}
              />
            )}
            {membersDialog && (
              <MembersDialog
                channel={selected}
                directory={directory}
                onSave={saveMembers}
                onClose={() => setMembersDialog(false)}
              />
            )}
          </>
        ) : (
          <div className="chat-muted chat-empty" data-testid="chat-empty">
            {tr(
              "Válassz egy szobát, gépet, Quendrial ID felhasználót vagy AI agentet.",
              "Select a room, machine, Quendrial ID user, or AI agent.",
            )}
          </div>
        )}
      </main>
      {roomDialog && (
        <RoomDialog
          directory={directory}
          form={roomForm}
          onForm={setRoomForm}
          onCreate={createRoom}
          onClose={() => setRoomDialog(false)}
        />
      )}
    </div>
  );
}
