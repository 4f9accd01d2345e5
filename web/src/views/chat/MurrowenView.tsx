// Chat (module `murrowen`): rooms and direct conversations, their messages with attachments,
// shared meeting notes and whiteboard, the conversion into a project, and who is present.
// Live updates come over "/ws/signal": the room "talk:__all__" for new messages, the room
// "talk:<id>" for presence and whiteboard strokes.
import { Paperclip } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { openSignalSocket, type SignalSocket } from "../../shell/addresses";
import { api } from "../../shell/api";
import { keptConnection } from "../../shell/connection";
import type { ModuleViewProps } from "../../shell/views";
import { CallPanel, IncomingCallBanner, useCallEngine } from "./CallPanel";
import { callerLabel, subtitleText } from "./call-rules";
import {
  applyPresence,
  callRoomLabel,
  formatSize,
  kDirectKinds,
  mergeMessage,
  readBase64,
  replyingAgent,
  type PresenceEvent,
  type TalkDirectory,
  type TalkAttachment,
  type TalkChannel,
  type TalkMessage,
} from "./chat-rules";
import "./chat.css";
import { appendDictated, DictationBar, DictationButtons, useDictation } from "./Dictation";
import { ComposerAssistPanel, IntentNetworkBadge, LinkedBody, SigilButtons, useComposerAssist } from "./ComposerAssist";

type Tab = "messages" | "notes" | "whiteboard" | "project";
type Stroke = { points: Array<[number, number]>; color: string };

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);

function attachmentUrl(attachment: TalkAttachment, download: boolean): string {
  const connection = keptConnection();
  const token = connection?.token ? `token=${encodeURIComponent(connection.token)}` : "";
  const flag = download ? "download=1" : "";
  const query = [flag, token].filter(Boolean).join("&");
  return `${connection?.url ?? ""}/api/talk/attachments/${encodeURIComponent(attachment.id)}${query ? `?${query}` : ""}`;
}

function Whiteboard(props: { strokes: Stroke[]; onStroke: (stroke: Stroke) => void }) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const current = useRef<Stroke | null>(null);
  const draw = useCallback(() => {
    const context = canvas.current?.getContext("2d");
    if (!context || !canvas.current) return;
    context.clearRect(0, 0, canvas.current.width, canvas.current.height);
    for (const stroke of [...props.strokes, ...(current.current ? [current.current] : [])]) {
      context.strokeStyle = stroke.color;
      context.lineWidth = 2;
      context.beginPath();
      stroke.points.forEach(([x, y], index) => (index ? context.lineTo(x, y) : context.moveTo(x, y)));
      context.stroke();
    }
  }, [props.strokes]);
  useEffect(draw, [draw]);
  const point = (event: React.PointerEvent<HTMLCanvasElement>): [number, number] => {
    const box = event.currentTarget.getBoundingClientRect();
    return [Math.round(event.clientX - box.left), Math.round(event.clientY - box.top)];
  };
  return (
    <canvas
      ref={canvas}
      className="chat-board"
      data-testid="chat-whiteboard"
      width={720}
      height={380}
      onPointerDown={(event) => {
        current.current = { points: [point(event)], color: "#2563eb" };
      }}
      onPointerMove={(event) => {
        if (!current.current) return;
        current.current.points.push(point(event));
        draw();
      }}
      onPointerUp={() => {
        if (current.current && current.current.points.length > 1) props.onStroke(current.current);
        current.current = null;
      }}
    />
  );
}

export default function MurrowenView(props: ModuleViewProps) {
  const { tr, trf, isHu, bcp47 } = useI18n();
  const toast = props.showToast;
  const call = useCallEngine();
  const [subtitleLang, setSubtitleLang] = useState("en");
  const [subtitleLine, setSubtitleLine] = useState("");
  const [banner, setBanner] = useState<{ room: string; caller: string } | null>(null);
  const [channels, setChannels] = useState<TalkChannel[]>([]);
  // A channel the frame hands over (a notification, the chat orb, a host) is the one shown first.
  const handedChannel = props.moduleHandOver?.id ?? "";
  const [selectedId, setSelectedId] = useState(handedChannel);
  useEffect(() => {
    if (handedChannel) setSelectedId(handedChannel);
  }, [handedChannel]);
  const [messages, setMessages] = useState<TalkMessage[]>([]);
  const [tab, setTab] = useState<Tab>("messages");
  const [draft, setDraft] = useState("");
  const [files, setFiles] = useState<File[]>([]);
  const [fileInputKey, setFileInputKey] = useState(0);
  const [localPath, setLocalPath] = useState("");
  const [newRoom, setNewRoom] = useState("");
  const [directKind, setDirectKind] = useState<string>("dm_user");
  const [directTarget, setDirectTarget] = useState("");
  const [notes, setNotes] = useState("");
  const [present, setPresent] = useState<string[]>([]);
  const [self, setSelf] = useState("");
  const [sending, setSending] = useState(false);
  const [directory, setDirectory] = useState<TalkDirectory | null>(null);
  const roomSocket = useRef<SignalSocket | null>(null);
  const selected = useMemo(() => channels.find((c) => c.id === selectedId) ?? null, [channels, selectedId]);

  const loadChannels = useCallback(async () => {
    try {
      const list: TalkChannel[] = await api.talkChannelsList();
      setChannels(list);
      setSelectedId((current) => (current && list.some((c) => c.id === current) ? current : (list[0]?.id ?? "")));
    } catch (failure) {
      toast(errorText(failure));
    }
  }, [toast]);

  const assist = useComposerAssist({
    selected,
    replaceChannel: (channel) => setChannels((list) => list.map((c) => (c.id === channel.id ? channel : c))),
    selectRoom: async (room) => {
      await loadChannels();
      setSelectedId(room.id);
    },
    directory,
    userLabel: self,
    draft,
    setDraft,
    toast,
    onOpenModule: props.onOpenModule,
  });

  const dictation = useDictation({
    selected,
    insertIntoComposer: (text) => {
      const next = appendDictated(draft, text);
      assist.onDraftChange(next, next.length);
      assist.textareaRef.current?.focus();
    },
    appendToNotes: (text) => setNotes((old) => (old ? `${old}\n${text}` : text)),
    onMessage: (message) => setMessages((list) => mergeMessage(list, message)),
    toast,
  });

  useEffect(() => {
    void api
      .talkDirectory()
      .then((found: TalkDirectory) => setDirectory(found))
      .catch(() => undefined);
  }, []);

  useEffect(() => {
    void loadChannels();
    void api
      .talkUnreadSummary({ query: { since_ms: Date.now() } })
      .then((summary: { self_display_name?: string }) => setSelf(String(summary?.self_display_name ?? "")))
      .catch(() => undefined);
  }, [loadChannels]);

  useEffect(() => {
    if (!selectedId) return;
    let stopped = false;
    setMessages([]);
    setPresent([]);
    void api
      .talkMessagesList(selectedId)
      .then((list: TalkMessage[]) => !stopped && setMessages(list))
      .catch((failure: unknown) => toast(errorText(failure)));
    const socket = openSignalSocket(`talk:${selectedId}`, self || "me", (event) => {
      const frame = event as PresenceEvent & { stroke?: Stroke };
      if (frame.type === "whiteboard_stroke" && frame.stroke) {
        setChannels((list) =>
          list.map((c) =>
            c.id === selectedId ? { ...c, whiteboard_strokes: [...c.whiteboard_strokes, frame.stroke] } : c,
          ),
        );
        return;
      }
      setPresent((list) => applyPresence(list, frame));
      // A newcomer learns who was here before it.
      if (frame.type === "presence_join" && frame.peer && frame.peer !== (self || "me"))
        socket.send({ type: "presence_hello" });
    });
    roomSocket.current = socket;
    return () => {
      stopped = true;
      socket.close();
      roomSocket.current = null;
    };
  }, [selectedId, self, toast]);

  useEffect(() => {
    const socket = openSignalSocket("talk:__all__", null, (event) => {
      const frame = event as { type?: string; payload?: TalkMessage };
      if (frame.type === "talk_message" && frame.payload?.channel_id === selectedId)
        setMessages((list) => mergeMessage(list, frame.payload as TalkMessage));
      if (frame.type === "talk_channel_updated") void loadChannels();
      // Someone on another machine started a call: the room's banner offers to join it.
      const signal = (frame as { payload?: { type?: string; room?: string; peer?: string } }).payload;
      if (frame.type === "talk_signal" && signal?.type === "presence_join" && signal.room?.startsWith("call:"))
        setBanner({ room: signal.room.slice(5), caller: callerLabel(signal.peer, tr("Partner", "Peer")) });
    });
    return () => socket.close();
  }, [selectedId, loadChannels, tr]);

  useEffect(() => setNotes(selected?.meeting_notes ?? ""), [selected?.id, selected?.meeting_notes]);

  const createRoom = async () => {
    if (!newRoom.trim()) return;
    try {
      const room: TalkChannel = await api.talkChannelsCreate({ body: { name: newRoom } });
      setNewRoom("");
      await loadChannels();
      setSelectedId(room.id);
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const openDirectWith = async (target_type: string, target_id: string, target_label?: string) => {
    try {
      const room: TalkChannel = await api.talkOpenDirect({
        body: { target_type, target_id, target_label: target_label ?? "" },
      });
      await loadChannels();
      setSelectedId(room.id);
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const openDirect = async () => {
    if (!directTarget.trim()) return;
    try {
      const room: TalkChannel = await api.talkOpenDirect({
        body: { target_type: directKind, target_id: directTarget },
      });
      setDirectTarget("");
      await loadChannels();
      setSelectedId(room.id);
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const send = async () => {
    if (!selected || sending) return;
    const text = draft;
    const path = localPath.trim();
    const staged = files;
    if (!text.trim() && !staged.length && !path) return;
    setSending(true);
    // The composer empties at once (what the user types meanwhile is kept) and gets its text back
    // only when the message could not be sent.
    setDraft("");
    setFiles([]);
    setFileInputKey((key) => key + 1);
    setLocalPath("");
    let sent = false;
    try {
      let attachments: TalkAttachment[] = [];
      if (staged.length || path) {
        const uploaded_files = await Promise.all(
          staged.map(async (file) => ({
            name: file.name,
            mime: file.type || null,
            data_base64: await readBase64(file),
          })),
        );
        attachments = await api.talkUploadAttachments(selected.id, {
          body: { uploaded_files, uris: path ? [path] : [] },
        });
      }
      if (text.trim()) await assist.beforeSend(text);
      const subtitle = subtitleText(text, subtitleLang, isHu);
      if (subtitle) setSubtitleLine(`${self || tr("Felhasználó", "User")}: ${subtitle}`);
      const message: TalkMessage = await api.talkMessagesCreate(selected.id, {
        body: { sender: "", body: text, translated_body: subtitle, attachments },
      });
      sent = true;
      setMessages((list) => mergeMessage(list, message));
      if (text.trim()) assist.afterSend(text);
      // The message is sent: an agent that cannot answer it says so, and the message stays.
      const agent = assist.replyAgent || replyingAgent(selected);
      if (agent && text.trim()) {
        await api.talkAgentReply(selected.id, { body: { agent_id: agent, prompt: text, execute_live: true } });
        const list: TalkMessage[] = await api.talkMessagesList(selected.id);
        setMessages(list);
      }
    } catch (failure) {
      if (!sent) {
        setDraft((current) => (current ? current : text));
        setLocalPath((current) => (current ? current : path));
      }
      toast(errorText(failure));
    } finally {
      setSending(false);
    }
  };

  const saveNotes = async () => {
    if (!selected) return;
    try {
      await api.talkChannelsUpdate(selected.id, { body: { meeting_notes: notes } });
      await loadChannels();
      toast(tr("Jegyzet mentve.", "Notes saved."));
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const addStroke = async (stroke: Stroke) => {
    if (!selected) return;
    const strokes = [...selected.whiteboard_strokes, stroke];
    setChannels((list) => list.map((c) => (c.id === selected.id ? { ...c, whiteboard_strokes: strokes } : c)));
    roomSocket.current?.send({ type: "whiteboard_stroke", stroke });
    try {
      await api.talkChannelsUpdate(selected.id, { body: { whiteboard_strokes: strokes } });
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const convert = async (target: "project" | "task") => {
    if (!selected) return;
    try {
      const result: { target: string; project?: { name: string } | null; task?: { title: string } | null } =
        await api.talkConvert(selected.id, { body: { target } });
      await loadChannels();
      toast(
        result.target === "task"
          ? trf("Feladat létrehozva: {title}", "Task created: {title}", { title: result.task?.title ?? "" })
          : trf("Projekt létrehozva: {name}", "Project created: {name}", { name: result.project?.name ?? "" }),
      );
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const tabs: Array<[Tab, string]> = [
    ["messages", tr("Üzenetek", "Messages")],
    ["notes", tr("Jegyzetek", "Meeting notes")],
    ["whiteboard", tr("Tábla", "Whiteboard")],
    ["project", tr("Projekt és fájlok", "Project & files")],
  ];
  const sharedFiles = messages.flatMap((message) => message.attachments);

  return (
    <div className="chat-view" data-testid="murrowen-view">
      <aside className="chat-sidebar">
        <div className="chat-section-title">{tr("Szobák", "Rooms")}</div>
        <div className="chat-rooms">
          {channels.map((channel) => (
            <button
              key={channel.id}
              type="button"
              className={`chat-room${channel.id === selectedId ? " chat-room-active" : ""}`}
              data-testid="chat-room"
              data-id={channel.id}
              data-name={channel.name}
              onClick={() => setSelectedId(channel.id)}
            >
              <span className="chat-room-name">
                {channel.kind === "direct" ? `@ ${channel.name}` : `# ${channel.name}`}
              </span>
              {channel.visibility === "private" && <span className="chat-badge">{tr("privát", "private")}</span>}
            </button>
          ))}
        </div>
        <div className="chat-form">
          <input
            data-testid="chat-new-room"
            value={newRoom}
            placeholder={tr("Új szoba neve", "New room name")}
            onChange={(event) => setNewRoom(event.target.value)}
            onKeyDown={(event) => event.key === "Enter" && void createRoom()}
          />
          <button type="button" data-testid="chat-create-room" onClick={() => void createRoom()}>
            {tr("Létrehozás", "Create")}
          </button>
        </div>
        <div className="chat-section-title">{tr("Címtár", "Directory")}</div>
        <div className="chat-form">
          <select
            value={directKind}
            data-testid="chat-direct-kind"
            onChange={(event) => setDirectKind(event.target.value)}
          >
            {kDirectKinds.map((kind) => (
              <option key={kind} value={kind}>
                {kind === "dm_user"
                  ? tr("Személy", "Person")
                  : kind === "dm_device"
                    ? tr("Gép", "Machine")
                    : tr("AI ügynök", "AI agent")}
              </option>
            ))}
          </select>
          <input
            data-testid="chat-direct-target"
            value={directTarget}
            placeholder={tr("Azonosító", "Identifier")}
            onChange={(event) => setDirectTarget(event.target.value)}
          />
          <button type="button" data-testid="chat-open-direct" onClick={() => void openDirect()}>
            {tr("Közvetlen chat", "Direct chat")}
          </button>
        </div>
        {directory && (
          <div className="chat-directory" data-testid="chat-directory">
            {directory.machines
              .filter((machine) => !machine.is_self)
              .map((machine) => (
                <button
                  key={`m-${machine.id}`}
                  type="button"
                  className="chat-room"
                  data-testid="chat-directory-machine"
                  data-name={machine.name}
                  onClick={() => void openDirectWith("dm_device", machine.node_id || machine.id, machine.name)}
                >
                  <span className="chat-room-name">
                    {machine.online ? "●" : "○"} {machine.name}
                  </span>
                  <span className="chat-badge">{machine.transport}</span>
                </button>
              ))}
            {directory.users
              .filter((user) => !user.is_self)
              .map((user) => (
                <button
                  key={`u-${user.id}`}
                  type="button"
                  className="chat-room"
                  data-testid="chat-directory-user"
                  data-name={user.display_name}
                  onClick={() => void openDirectWith("dm_user", user.id, user.display_name)}
                >
                  <span className="chat-room-name">
                    {user.online ? "●" : "○"} {user.display_name}
                  </span>
                  <span className="chat-badge">{user.role_tag}</span>
                </button>
              ))}
            {directory.agents.map((agent) => (
              <button
                key={`a-${agent.id}`}
                type="button"
                className="chat-room"
                data-testid="chat-directory-agent"
                data-name={agent.name}
                onClick={() => void openDirectWith("dm_agent", agent.id, agent.name)}
              >
                <span className="chat-room-name">🤖 {agent.name}</span>
                <span className="chat-badge">{agent.model_name || agent.provider}</span>
              </button>
            ))}
          </div>
        )}
      </aside>
      <main className="chat-main">
        {selected ? (
          <>
            <header className="chat-header">
              <div>
                <h2 data-testid="chat-title">{selected.name}</h2>
                <div className="chat-topic">{selected.topic}</div>
              </div>
              <IntentNetworkBadge assist={assist} />
              <div className="chat-presence" data-testid="chat-presence" data-peers={present.join(",")}>
                {present.map((peer) => (
                  <span key={peer} className="chat-peer">
                    ● {peer}
                  </span>
                ))}
              </div>
            </header>
            <nav className="chat-tabs">
              {tabs.map(([id, label]) => (
                <button
                  key={id}
                  type="button"
                  data-testid={`chat-tab-${id}`}
                  className={tab === id ? "chat-tab-active" : ""}
                  onClick={() => setTab(id)}
                >
                  {label}
                </button>
              ))}
            </nav>
            {tab === "messages" && (
              <>
                {banner && banner.room === callRoomLabel(selected.id) && call.state.status === "idle" && (
                  <IncomingCallBanner
                    caller={banner.caller}
                    onJoin={(wantVideo) => {
                      setBanner(null);
                      void call.engine.join({
                        roomId: selected.id,
                        displayName: self || tr("Felhasználó", "User"),
                        wantAudio: true,
                        wantVideo,
                      });
                    }}
                  />
                )}
                <CallPanel
                  engine={call.engine}
                  state={call.state}
                  room={selected}
                  userLabel={self || tr("Felhasználó", "User")}
                  syncStatus={directory?.sync_status}
                  subtitleLang={subtitleLang}
                  onSubtitleLang={setSubtitleLang}
                  subtitleLine={subtitleLine}
                  onSubtitleLine={setSubtitleLine}
                  onTranscript={(text) =>
                    void api
                      .talkMessagesCreate(selected.id, { body: { sender: "", kind: "transcript", body: text } })
                      .then((message: TalkMessage) => setMessages((list) => mergeMessage(list, message)))
                      .catch((failure: unknown) => toast(errorText(failure)))
                  }
                  showToast={toast}
                />
                <div className="chat-messages" data-testid="chat-messages">
                  {messages.map((message) => (
                    <div key={message.id} className="chat-message" data-testid="chat-message" data-id={message.id}>
                      <div className="chat-message-head">
                        <strong>{message.sender}</strong>
                        <span className="chat-muted">{new Date(message.created_at_ms).toLocaleTimeString(bcp47)}</span>
                        <span className="chat-muted">{message.delivery_status}</span>
                      </div>
                      {message.body && (
                        <div className="chat-message-body">
                          <LinkedBody assist={assist} body={message.body} />
                        </div>
                      )}
                      {message.attachments.map((attachment) => (
                        <div
                          key={attachment.id}
                          className="chat-attachment"
                          data-testid="chat-attachment"
                          data-name={attachment.name}
                        >
                          {attachment.inline_preview_b64 && (
                            <img alt="" src={`data:${attachment.mime};base64,${attachment.inline_preview_b64}`} />
                          )}
                          <span>
                            <Paperclip size={14} /> {attachment.name} · {formatSize(attachment.size_bytes)}
                          </span>
                          {attachment.download_url && (
                            <a
                              href={attachmentUrl(attachment, true)}
                              data-testid="chat-attachment-download"
                              download={attachment.name}
                            >
                              {tr("Letöltés", "Download")}
                            </a>
                          )}
                        </div>
                      ))}
                    </div>
                  ))}
                  {!messages.length && <div className="chat-muted">{tr("Még nincs üzenet.", "No messages yet.")}</div>}
                </div>
                <div className="chat-composer">
                  <DictationBar dictation={dictation} target="chat" />
                  <ComposerAssistPanel
                    assist={assist}
                    draft={draft}
                    onMessage={(message) => setMessages((list) => mergeMessage(list, message))}
                  />
                  <textarea
                    ref={assist.textareaRef}
                    data-testid="chat-draft"
                    value={draft}
                    placeholder={tr("Üzenet…", "Message…")}
                    onChange={(event) => assist.onDraftChange(event.target.value, event.target.selectionStart)}
                    onKeyDown={(event) => {
                      if (assist.onKeyDown(event)) return;
                      if (event.key === "Enter" && !event.shiftKey) {
                        event.preventDefault();
                        void send();
                      }
                    }}
                  />
                  <div className="chat-composer-row">
                    <SigilButtons assist={assist} />
                    <DictationButtons dictation={dictation} target="chat" />
                    <input
                      key={fileInputKey}
                      type="file"
                      multiple
                      data-testid="chat-file"
                      onChange={(event) => setFiles(Array.from(event.target.files ?? []))}
                    />
                    <input
                      data-testid="chat-local-path"
                      value={localPath}
                      placeholder={tr("Helyi fájl vagy mappa útvonala", "Local file or folder path")}
                      onChange={(event) => setLocalPath(event.target.value)}
                    />
                    <button type="button" data-testid="chat-send" disabled={sending} onClick={() => void send()}>
                      {tr("Küldés", "Send")}
                    </button>
                  </div>
                </div>
              </>
            )}
            {tab === "notes" && (
              <div className="chat-notes">
                <DictationBar dictation={dictation} target="notes" />
                <textarea data-testid="chat-notes" value={notes} onChange={(event) => setNotes(event.target.value)} />
                <DictationButtons dictation={dictation} target="notes" />
                <button type="button" data-testid="chat-save-notes" onClick={() => void saveNotes()}>
                  {tr("Mentés", "Save")}
                </button>
              </div>
            )}
            {tab === "whiteboard" && (
              <Whiteboard
                strokes={selected.whiteboard_strokes as Stroke[]}
                onStroke={(stroke) => void addStroke(stroke)}
              />
            )}
            {tab === "project" && (
              <div className="chat-project">
                <div>
                  {selected.project_id
                    ? trf("Kapcsolt projekt: {id}", "Linked project: {id}", { id: selected.project_id })
                    : tr("Nincs kapcsolt projekt.", "No linked project.")}
                  {selected.project_id && props.onOpenHaldervinor && (
                    <button
                      type="button"
                      className="low"
                      data-testid="chat-open-project"
                      onClick={() => props.onOpenHaldervinor?.(selected.project_id)}
                    >
                      {tr("Projekt megnyitása", "Open the project")}
                    </button>
                  )}
                </div>
                <div className="chat-form">
                  <button type="button" data-testid="chat-convert-project" onClick={() => void convert("project")}>
                    {tr("Projektté alakítás", "Make a project")}
                  </button>
                  <button type="button" data-testid="chat-convert-task" onClick={() => void convert("task")}>
                    {tr("Feladattá alakítás", "Make a task")}
                  </button>
                </div>
                <div className="chat-section-title">{tr("Megosztott fájlok", "Shared files")}</div>
                {sharedFiles.map((attachment) => (
                  <div key={attachment.id} className="chat-attachment">
                    <Paperclip size={14} /> {attachment.name} · {formatSize(attachment.size_bytes)}
                  </div>
                ))}
              </div>
            )}
          </>
        ) : (
          <div className="chat-muted">{tr("Válassz szobát.", "Pick a room.")}</div>
        )}
      </main>
    </div>
  );
}
