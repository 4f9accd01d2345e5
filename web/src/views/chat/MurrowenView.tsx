// Chat (module `murrowen`): the rooms, machines, people and agents of the mesh in the sidebar,
// the selected conversation with its messages and attachments, meeting notes, whiteboard and
// linked project and files, the chat's overlay and do-not-disturb switches and the sync button.
// Live updates come over "/ws/signal": the room "talk:__all__" for every chat event, the room
// "talk:<id>" for the selected channel's presence and whiteboard strokes. The selected room's
// messages, its own socket, its draft with the notes and the board, sending, the projects and the
// attachment addresses are hooks of their own beside it (`useRoomMessages`, `useRoomSocket`,
// `useRoomDraft`, `useRoomSend`, `useRoomProjects`, `useAttachmentLinks`).
import { ArrowLeft } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { clearPendingTalkBubble, markChannelRead, openExternal, setTalkActiveView } from "../../shell/bridge/commands";
import { getConnection } from "../../shell/connection";
import type { ModuleViewProps } from "../../shell/views";
import { CallPanel, guestCallAddress, IncomingCallBanner, useCallEngine, useCallRunsHere } from "./CallPanel";
import { callerLabel } from "./call-rules";
import { ChatComposer, useStaging } from "./ChatComposer";
import { ChatFeed } from "./ChatFeed";
import { ChatSidebar } from "./ChatSidebar";
import { kTalkFramesResumed, useTalkFrames } from "./talk-frames";
import { useChatSwitches } from "./chat-switches";
import { ConversationHeader } from "./ConversationHeader";
import { FilesTab, NotesTab, WhiteboardTab } from "./ChatTabs";
import { callRoomLabel, replyingAgent, type TalkChannel, type TalkDirectory, type TalkMessage } from "./chat-rules";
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
import { useAnswerOrder } from "../../components/answer-order";
import { chatRoomDrafts } from "./room-drafts";
import { useAttachmentLinks } from "./useAttachmentLinks";
import { useRoomDraft } from "./useRoomDraft";
import { useRoomMessages } from "./useRoomMessages";
import { useRoomProjects, type Project } from "./useRoomProjects";
import { useRoomSend } from "./useRoomSend";
import { useRoomSocket } from "./useRoomSocket";

type Tab = "chat" | "notes" | "whiteboard" | "files";
interface CacheEntry {
  channels: TalkChannel[];
  directory: TalkDirectory | null;
}
const kCacheKey = "murrowen_v1";
const kDirectoryPollMs = 12_000;

export default function MurrowenView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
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
  const [unread, setUnread] = useState<Record<string, number>>({});
  const [filter, setFilter] = useState<FeedFilter>("all");
  const [tab, setTab] = useState<Tab>("chat");
  const [draft, setDraft] = useState("");
  const [location, setLocation] = useState("");
  const [roomDialog, setRoomDialog] = useState(false);
  // The new room's form as the dialog left it: it opens again with it until a room is made.
  const [roomForm, setRoomForm] = useState<RoomForm>(kEmptyRoomForm);
  const [membersDialog, setMembersDialog] = useState(false);
  const [connection, setConnection] = useState<{ url: string; token: string } | null>(null);
  const attachments = useAttachmentLinks(connection);
  const staging = useStaging(toast);

  const selected = useMemo(() => channels.find((c) => c.id === selectedId) ?? null, [channels, selectedId]);
  const knownChannels = useRef(channels);
  knownChannels.current = channels;
  const self = directory?.self_identity;
  const userLabel = self?.display_name || props.currentUserLabel || tr("Felhasználó", "User");

  // The live handlers read the latest values through a ref: the sockets stay open across renders.
  const live = useRef({ selectedId, deviceId: "", userLabel, callIdle: true });
  live.current = {
    selectedId,
    deviceId: self?.device_id ?? "",
    userLabel,
    callIdle: call.state.status === "idle",
  };

  const replaceChannel = useCallback((channel: TalkChannel) => setChannels((list) => upsertChannel(list, channel)), []);
  const updateChannel = async (body: Record<string, unknown>) => {
    if (!selected) throw new Error("no channel");
    const channel = await api.talkChannelsUpdate(selected.id, { body });
    replaceChannel(channel);
    return channel;
  };

  const feed = useRoomMessages(selectedId);
  const { messages, setMessages, askFirstPage } = feed;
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
            ? void roomProjects.openLinkedProject(handOver.id, () => props.onOpenModule?.(id, handOver))
            : props.onOpenModule?.(id, handOver)
      : undefined,
    networkMayStart: feed.roomRead,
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
      roomDraft.editNotes(appended);
    },
    sendTranscript: (text) => sender.sendSpoken(text),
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
  // room's own draft; the notes and whiteboard tabs' state.
  const roomDraft = useRoomDraft({
    selectedId,
    selected,
    composer: {
      draft,
      setDraft,
      staged: staging.staged,
      setStaged: staging.setStaged,
      location,
      setLocation,
      closeSuggestions: assist.closeSuggestions,
    },
    updateChannel,
    toast,
  });
  const { strokes, saveStrokes } = roomDraft;
  const roomSocket = useRoomSocket(selectedId, userLabel, roomDraft.setStrokes);

  // Every chat event of this machine and the mesh.
  useTalkFrames((frame) => {
    const payload = frame.payload ?? {};
    if (frame.type === kTalkFramesResumed) {
      roomDraft.followRecordOnce();
      void loadChannels();
      void loadDirectory();
      feed.reloadFeed();
      return;
    }
    if (frame.type === "talk_message" && typeof payload.id === "string") {
      const message = payload as unknown as TalkMessage;
      const fresh = feed.rememberSeen(message.id);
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
      if (id) attachments.ready(id);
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

  const sender = useRoomSend({
    selected,
    shownNow,
    draft,
    setDraft,
    staging,
    assist,
    userLabel,
    self,
    feed,
    subtitleLang,
    setSubtitleLine,
    toast,
  });

  const roomProjects = useRoomProjects({
    selected,
    projects,
    reloadRooms: () => void loadChannels(),
    onOpenHaldervinor: props.onOpenHaldervinor,
    toast,
  });
  const { onOpenProject } = roomProjects;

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
                <button
                  type="button"
                  className="low"
                  data-testid="chat-back"
                  aria-label={tr("Vissza a listához", "Back to the list")}
                  title={tr("Vissza a listához", "Back to the list")}
                  onClick={() => setPane("list")}
                >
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
                present={roomSocket.present}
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
              onTranscript={(text) => void sender.sendSpoken(text)}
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
                  links={attachments.links}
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
                  sending={sender.sending}
                  assist={assist}
                  dictation={dictation}
                  onSend={(kind, extra) => void sender.send(kind, extra)}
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
                notes={roomDraft.notes}
                dirty={roomDraft.notesDirty}
                onNotes={roomDraft.editNotes}
                saving={roomDraft.savingNotes}
                onSave={() => void roomDraft.saveNotes()}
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
                  roomSocket.sendStroke(stroke);
                }}
                onUndo={() => saveStrokes(strokes.slice(0, -1))}
                onClear={() => {
                  saveStrokes([]);
                  roomSocket.sendClear();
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
                converting={roomProjects.converting}
                onConvert={(target) => void roomProjects.convert(target)}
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
