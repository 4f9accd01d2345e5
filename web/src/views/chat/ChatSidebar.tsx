// The chat sidebar: the own card with the mesh state, the sync, overlay and do-not-disturb
// switches, the search and the categories, then the rooms, machines, people and agents.
import { Bell, BellOff, Bot, Monitor, Plus, RefreshCw, Search, User, Users } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { kDirectKinds, type TalkChannel, type TalkDirectory } from "./chat-rules";
import {
  agentActive,
  filterSidebar,
  inRoom,
  isRoom,
  machineActive,
  machineValues,
  meshOnline,
  networkPill,
  osLabel,
  sectionsShown,
  transportLabel,
  userActive,
  userValues,
  type SidebarCategory,
} from "./room-rules";
import { Select } from "../../components/Select";

export interface ChatSidebarProps {
  channels: TalkChannel[];
  directory: TalkDirectory | null;
  selected: TalkChannel | null;
  unread: Record<string, number>;
  userLabel: string;
  search: string;
  onSearch: (text: string) => void;
  category: SidebarCategory;
  onCategory: (category: SidebarCategory) => void;
  onSelectChannel: (id: string) => void;
  onMachine: (machine: TalkDirectory["machines"][number]) => void;
  onUser: (user: TalkDirectory["users"][number]) => void;
  onAgent: (agent: TalkDirectory["agents"][number]) => void;
  onOpenDirectId: (kind: string, id: string) => void;
  onNewRoom: () => void;
  syncing: boolean;
  onSync: () => void;
  overlayOpen: boolean;
  onOverlay: () => void;
  dnd: boolean;
  onDnd: () => void;
}

function Count(props: { value: number | undefined }) {
  if (!props.value) return null;
  return (
    <span className="chat-unread" data-testid="chat-unread">
      {props.value > 99 ? "99+" : props.value}
    </span>
  );
}

/** One entry of the sidebar's lists: a room, a direct chat, a machine, a person or an agent. */
function SidebarEntry(props: {
  active: boolean;
  testId: string;
  id?: string;
  name: string;
  label: ReactNode;
  unread: number | undefined;
  onClick: () => void;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`chat-room${props.active ? " chat-room-active" : ""}`}
      data-testid={props.testId}
      data-id={props.id}
      data-name={props.name}
      onClick={props.onClick}
    >
      <span className="chat-room-name">{props.label}</span>
      {props.children}
      <Count value={props.unread} />
    </button>
  );
}

export function ChatSidebar(props: ChatSidebarProps) {
  const { tr } = useI18n();
  const [directKind, setDirectKind] = useState<string>("dm_user");
  const [directTarget, setDirectTarget] = useState("");
  const { directory, selected } = props;
  const sections = filterSidebar(props.channels, directory, props.search);
  const shown = sectionsShown(props.category);
  const self = directory?.self_identity;
  const status = directory?.sync_status;
  const roomTag = <span className="chat-badge chat-in-room">{tr("Szobában", "In room")}</span>;
  const channelOf = (type: string, match: (channel: TalkChannel) => boolean) =>
    props.channels.find((c) => c.target_type === type && match(c));
  const lower = (text: string | undefined) => (text ?? "").trim().toLowerCase();
  const unreadOf = (type: string, match: (channel: TalkChannel) => boolean) => {
    const channel = channelOf(type, match);
    return channel ? props.unread[channel.id] : 0;
  };
  // Direct chats whose other end the directory does not list (opened by an identifier, or with
  // an agent or a machine that is gone) stay reachable under their own heading.
  const listed = (channel: TalkChannel) =>
    (channel.target_type === "dm_device" && (directory?.machines ?? []).some((m) => machineActive(channel, m))) ||
    (channel.target_type === "dm_user" && (directory?.users ?? []).some((u) => userActive(channel, u))) ||
    (channel.target_type === "dm_agent" && (directory?.agents ?? []).some((a) => agentActive(channel, a)));
  const needle = lower(props.search);
  const otherDirect = props.channels.filter(
    (c) => !isRoom(c) && !listed(c) && (!needle || lower(c.name).includes(needle) || lower(c.topic).includes(needle)),
  );
  const categories: Array<[SidebarCategory, string, number | null]> = [
    ["all", tr("Mind", "All"), null],
    ["rooms", tr("Szobák", "Rooms"), null],
    ["machines", tr("Gépek", "Machines"), directory?.machines.length ?? 0],
    ["users", tr("Emberek", "People"), directory?.users.length ?? 0],
    ["agents", tr("AI agentek", "AI agents"), directory?.agents.length ?? 0],
  ];

  return (
    <aside className="chat-sidebar" data-testid="chat-sidebar">
      <div className="chat-self" data-testid="chat-self">
        <div className="chat-self-row">
          <span
            className={`chat-dot${meshOnline(status) ? " online" : ""}`}
            data-testid="chat-mesh-dot"
            data-online={meshOnline(status) ? "1" : "0"}
          />
          <strong className="chat-room-name">{props.userLabel}</strong>
          <span className="chat-badge">{self?.verified ? "Quendrial ID ✓" : tr("Helyi profil", "Local profile")}</span>
        </div>
        <div className="chat-self-row chat-muted">
          <span className="chat-pill" data-testid="chat-network-pill">
            {networkPill(status, tr)}
          </span>
          <span className="chat-room-name">
            {self?.device_name || tr("Ez a gép", "This machine")}
            {osLabel(self?.device_os) ? ` · ${osLabel(self?.device_os)}` : ""}
          </span>
        </div>
        <div className="chat-self-row">
          <button
            type="button"
            className="low"
            data-testid="chat-sync"
            disabled={props.syncing}
            title={tr("Szinkron most", "Sync now")}
            onClick={props.onSync}
          >
            <RefreshCw size={14} /> {tr("Szinkron", "Sync")}
          </button>
          <button
            type="button"
            className={`low${props.overlayOpen ? " on" : ""}`}
            data-testid="chat-overlay-switch"
            aria-pressed={props.overlayOpen}
            onClick={props.onOverlay}
          >
            {tr("Lebegő chat", "Floating chat")}
          </button>
          <button
            type="button"
            className={`low${props.dnd ? " on" : ""}`}
            data-testid="chat-dnd-switch"
            aria-pressed={props.dnd}
            title={tr("Ne zavarj", "Do not disturb")}
            onClick={props.onDnd}
          >
            {props.dnd ? <BellOff size={14} /> : <Bell size={14} />} {tr("Ne zavarj", "Do not disturb")}
          </button>
        </div>
      </div>
      <label className="chat-search">
        <Search size={14} />
        <input
          data-testid="chat-search"
          value={props.search}
          placeholder={tr("Keresés", "Search")}
          onChange={(event) => props.onSearch(event.target.value)}
        />
      </label>
      <div className="chat-categories" role="tablist">
        {categories.map(([id, label, count]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={props.category === id}
            className={props.category === id ? "on" : ""}
            data-testid={`chat-category-${id}`}
            onClick={() => props.onCategory(id)}
          >
            {label}
            {count !== null && <span className="chat-count">{count}</span>}
          </button>
        ))}
      </div>

      {shown.includes("rooms") && (
        <>
          <div className="chat-section-title chat-section-row">
            {tr("Szobák", "Rooms")}
            <button
              type="button"
              className="low"
              data-testid="chat-room-dialog-open"
              title={tr("Új szoba", "New room")}
              onClick={props.onNewRoom}
            >
              <Plus size={14} />
            </button>
          </div>
          <div className="chat-rooms" data-testid="chat-rooms">
            {sections.rooms.map((channel) => (
              <SidebarEntry
                key={channel.id}
                active={channel.id === selected?.id}
                testId="chat-room"
                id={channel.id}
                name={channel.name}
                label={`# ${channel.name}`}
                unread={props.unread[channel.id]}
                onClick={() => props.onSelectChannel(channel.id)}
              />
            ))}
          </div>
        </>
      )}
      {shown.includes("machines") && (
        <>
          <div className="chat-section-title">{tr("Gépek", "Machines")}</div>
          <div className="chat-directory" data-testid="chat-directory">
            {sections.machines.map((machine) => (
              <SidebarEntry
                key={`m-${machine.id}`}
                active={machineActive(selected, machine)}
                testId="chat-directory-machine"
                name={machine.name}
                label={
                  <>
                    <Monitor size={13} /> <span className={`chat-dot${machine.online ? " online" : ""}`} />{" "}
                    {machine.name}
                    {osLabel(machine.os) ? ` · ${osLabel(machine.os)}` : ""}
                  </>
                }
                unread={unreadOf("dm_device", (c) => lower(c.target_label) === lower(machine.name))}
                onClick={() => props.onMachine(machine)}
              >
                {inRoom(selected, machineValues(machine)) && roomTag}
                <span className="chat-badge" data-testid="chat-transport">
                  {transportLabel(machine, tr)}
                </span>
              </SidebarEntry>
            ))}
          </div>
        </>
      )}
      {shown.includes("users") && (
        <>
          <div className="chat-section-title">{tr("Emberek", "People")}</div>
          <div className="chat-directory">
            {sections.users.map((user) => (
              <SidebarEntry
                key={`u-${user.id}`}
                active={userActive(selected, user)}
                testId="chat-directory-user"
                name={user.display_name}
                label={
                  <>
                    <User size={13} /> <span className={`chat-dot${user.online ? " online" : ""}`} />{" "}
                    {user.display_name}
                  </>
                }
                unread={unreadOf("dm_user", (c) => lower(c.target_label) === lower(user.display_name))}
                onClick={() => props.onUser(user)}
              >
                {inRoom(selected, userValues(user)) && roomTag}
                {user.verified && <span className="chat-badge">Quendrial ID ✓</span>}
                {user.role_tag && <span className="chat-badge">{user.role_tag}</span>}
              </SidebarEntry>
            ))}
          </div>
        </>
      )}
      {shown.includes("agents") && (
        <>
          <div className="chat-section-title">{tr("AI agentek", "AI agents")}</div>
          <div className="chat-directory">
            {sections.agents.map((agent) => (
              <SidebarEntry
                key={`a-${agent.id}`}
                active={agentActive(selected, agent)}
                testId="chat-directory-agent"
                name={agent.name}
                label={
                  <>
                    <Bot size={13} /> {agent.name}
                  </>
                }
                unread={unreadOf("dm_agent", (c) => c.target_id === agent.id)}
                onClick={() => props.onAgent(agent)}
              >
                <span className="chat-badge">{agent.model_name || agent.provider}</span>
              </SidebarEntry>
            ))}
          </div>
        </>
      )}
      {props.category === "all" && otherDirect.length > 0 && (
        <>
          <div className="chat-section-title">{tr("Közvetlen beszélgetések", "Direct chats")}</div>
          <div className="chat-rooms">
            {otherDirect.map((channel) => (
              <SidebarEntry
                key={channel.id}
                active={channel.id === selected?.id}
                testId="chat-room"
                id={channel.id}
                name={channel.name}
                label={`@ ${channel.name}`}
                unread={props.unread[channel.id]}
                onClick={() => props.onSelectChannel(channel.id)}
              />
            ))}
          </div>
        </>
      )}
      <div className="chat-section-title">
        <Users size={12} /> {tr("Közvetlen chat azonosítóval", "Direct chat by identifier")}
      </div>
      <div className="chat-form">
        <Select
          value={directKind}
          testId="chat-direct-kind"
          aria-label={tr("Címzett fajtája", "Recipient kind")}
          onChange={setDirectKind}
          options={kDirectKinds.map((kind) => ({
            value: kind,
            label:
              kind === "dm_user"
                ? tr("Személy", "Person")
                : kind === "dm_device"
                  ? tr("Gép", "Machine")
                  : tr("AI ügynök", "AI agent"),
          }))}
        />
        <input
          data-testid="chat-direct-target"
          value={directTarget}
          placeholder={tr("Azonosító", "Identifier")}
          onChange={(event) => setDirectTarget(event.target.value)}
        />
        <button
          type="button"
          data-testid="chat-open-direct"
          onClick={() => {
            if (!directTarget.trim()) return;
            props.onOpenDirectId(directKind, directTarget.trim());
            setDirectTarget("");
          }}
        >
          {tr("Közvetlen chat", "Direct chat")}
        </button>
      </div>
    </aside>
  );
}
