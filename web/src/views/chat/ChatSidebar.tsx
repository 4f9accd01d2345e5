// The chat sidebar: the own card with the mesh state, the sync, overlay and do-not-disturb
// switches, the search and the categories, then the rooms, machines, people and agents.
import { Bot, Monitor, Plus, RefreshCw, Search, User, Users } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { kDirectKinds, type TalkChannel, type TalkDirectory } from "./chat-rules";
import {
  agentActive,
  channelTitle,
  filterSidebar,
  inRoom,
  isRoom,
  machineActive,
  machineValues,
  meshOnline,
  networkPill,
  osLabel,
  personTag,
  sectionsShown,
  transportLabel,
  userActive,
  userValues,
  type SidebarCategory,
} from "./room-rules";
import { Select } from "../../components/Select";
import { TabStrip } from "../../components/TabStrip";
import { TextInput } from "../../components/TextInput";
import { EnterInput } from "../../components/EnterInput";
import type { ChatSwitches } from "./chat-switches";
import { DndSwitch, OverlaySwitch } from "./ChatButtons";

export interface ChatSidebarProps {
  channels: TalkChannel[];
  directory: TalkDirectory | null;
  selected: TalkChannel | null;
  unread: Record<string, number>;
  userLabel: string;
  onSelectChannel: (id: string) => void;
  onMachine: (machine: TalkDirectory["machines"][number]) => void;
  onUser: (user: TalkDirectory["users"][number]) => void;
  onAgent: (agent: TalkDirectory["agents"][number]) => void;
  /** Opens the direct chat; resolves true once it is open. */
  onOpenDirectId: (kind: string, id: string) => Promise<boolean>;
  onNewRoom: () => void;
  switches: ChatSwitches;
}

function Count(props: { value: number | undefined }) {
  if (!props.value) return null;
  return (
    <span className="chat-unread" data-testid="chat-unread">
      {props.value > 99 ? "99+" : props.value}
    </span>
  );
}

/** A heading of the sidebar and its list. */
function SidebarSection(props: { title: ReactNode; listClass: string; listTestId?: string; children: ReactNode }) {
  return (
    <>
      {props.title}
      <div className={props.listClass} data-testid={props.listTestId}>
        {props.children}
      </div>
    </>
  );
}

/** The name of a machine or a person in the lists: its sign, whether it is online, its name. */
function PresenceLabel(props: { icon: ReactNode; online: boolean | undefined; name: string; suffix?: string }) {
  return (
    <>
      {props.icon} <span className={`chat-dot${props.online ? " online" : ""}`} /> {props.name}
      {props.suffix}
    </>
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
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<SidebarCategory>("all");
  const { directory, selected, switches } = props;
  const sections = filterSidebar(props.channels, directory, search);
  const shown = sectionsShown(category);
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
  const needle = lower(search);
  const otherDirect = props.channels.filter(
    (c) => !isRoom(c) && !listed(c) && (!needle || lower(c.name).includes(needle) || lower(c.topic).includes(needle)),
  );
  const sectionTitle = (title: string) => <div className="chat-section-title">{title}</div>;
  // A room ("#") or a direct chat ("@") in the lists.
  const channelEntry = (channel: TalkChannel, sign: string) => (
    <SidebarEntry
      key={channel.id}
      active={channel.id === selected?.id}
      testId="chat-room"
      id={channel.id}
      name={channel.name}
      label={`${sign} ${channelTitle(channel, tr)}`}
      unread={props.unread[channel.id]}
      onClick={() => props.onSelectChannel(channel.id)}
    />
  );
  const categories: Array<[SidebarCategory, string, number | null]> = [
    ["all", tr("Mind", "All"), null],
    ["rooms", tr("Szobák", "Rooms"), null],
    ["machines", tr("Gépek", "Machines"), directory?.machines.length ?? 0],
    ["users", tr("Emberek", "People"), directory?.users.length ?? 0],
    ["agents", tr("AI agentek", "AI agents"), directory?.agents.length ?? 0],
  ];

  const openDirectId = () => {
    const target = directTarget.trim();
    if (!target) return;
    // The identifier stays in its field until the chat is open: a refused one can be corrected.
    void props.onOpenDirectId(directKind, target).then((opened) => {
      if (opened) setDirectTarget((current) => (current.trim() === target ? "" : current));
    });
  };

  return (
    <aside className="split-sidebar chat-sidebar" data-testid="chat-sidebar">
      <div className="panel-card chat-self" data-testid="chat-self">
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
            disabled={switches.syncing}
            title={tr("Szinkron most", "Sync now")}
            onClick={() => void switches.sync()}
          >
            <RefreshCw size={14} /> {tr("Szinkron", "Sync")}
          </button>
          <OverlaySwitch switches={switches} testId="chat-overlay-switch" />
          <DndSwitch switches={switches} testId="chat-dnd-switch" />
        </div>
      </div>
      <label className="chat-search">
        <Search size={14} />
        <TextInput testId="chat-search" value={search} placeholder={tr("Keresés", "Search")} onValue={setSearch} />
      </label>
      <TabStrip
        className="chat-categories"
        tabs={categories.map(([id, label, count]) => ({
          id,
          label: (
            <>
              {label}
              {count !== null && <span className="chat-count">{count}</span>}
            </>
          ),
          testId: `chat-category-${id}`,
        }))}
        value={category}
        onChange={setCategory}
      />

      {shown.includes("rooms") && (
        <SidebarSection
          title={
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
          }
          listClass="chat-rooms"
          listTestId="chat-rooms"
        >
          {sections.rooms.map((channel) => channelEntry(channel, "#"))}
        </SidebarSection>
      )}
      {shown.includes("machines") && (
        <SidebarSection
          title={sectionTitle(tr("Gépek", "Machines"))}
          listClass="chat-directory"
          listTestId="chat-directory"
        >
          {sections.machines.map((machine) => (
            <SidebarEntry
              key={`m-${machine.id}`}
              active={machineActive(selected, machine)}
              testId="chat-directory-machine"
              name={machine.name}
              label={
                <PresenceLabel
                  icon={<Monitor size={13} />}
                  online={machine.online}
                  name={machine.name}
                  suffix={osLabel(machine.os) ? ` · ${osLabel(machine.os)}` : ""}
                />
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
        </SidebarSection>
      )}
      {shown.includes("users") && (
        <SidebarSection title={sectionTitle(tr("Emberek", "People"))} listClass="chat-directory">
          {sections.users.map((user) => (
            <SidebarEntry
              key={`u-${user.id}`}
              active={userActive(selected, user)}
              testId="chat-directory-user"
              name={user.display_name}
              label={<PresenceLabel icon={<User size={13} />} online={user.online} name={user.display_name} />}
              unread={unreadOf("dm_user", (c) => lower(c.target_label) === lower(user.display_name))}
              onClick={() => props.onUser(user)}
            >
              {inRoom(selected, userValues(user)) && roomTag}
              {user.verified && <span className="chat-badge">Quendrial ID ✓</span>}
              {user.role_tag && <span className="chat-badge">{personTag(user.role_tag, tr)}</span>}
            </SidebarEntry>
          ))}
        </SidebarSection>
      )}
      {shown.includes("agents") && (
        <SidebarSection title={sectionTitle(tr("AI agentek", "AI agents"))} listClass="chat-directory">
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
        </SidebarSection>
      )}
      {category === "all" && otherDirect.length > 0 && (
        <SidebarSection title={sectionTitle(tr("Közvetlen beszélgetések", "Direct chats"))} listClass="chat-rooms">
          {otherDirect.map((channel) => channelEntry(channel, "@"))}
        </SidebarSection>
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
        <EnterInput
          testId="chat-direct-target"
          value={directTarget}
          placeholder={tr("Azonosító", "Identifier")}
          onValue={setDirectTarget}
          onEnter={openDirectId}
        />
        <button type="button" data-testid="chat-open-direct" onClick={openDirectId}>
          {tr("Közvetlen chat", "Direct chat")}
        </button>
      </div>
    </aside>
  );
}
