// The chat popover's rooms tab: the search, the new-room form (a name and the private switch),
// and the rooms, machines and people found, in three sub-tabs; a card opens its room or direct
// chat.
import { Plus } from "lucide-react";
import { Checkbox } from "../../components/Checkbox";
import { EnterInput } from "../../components/EnterInput";
import { TabStrip } from "../../components/TabStrip";
import { TextInput } from "../../components/TextInput";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/chat";
import { useI18n } from "../../i18n/I18nProvider";
import { unreadBadge } from "../../shell/chat-rules";
import type { TalkChannel, TalkDirectory } from "../chat/chat-rules";
import { channelTitle } from "../chat/room-rules";
import { matchesSearch } from "./popover-rules";

export type RoomsTab = "rooms" | "machines" | "people";

/** The new-room form: whether it is open, the name typed and the private switch. */
export interface NewRoomForm {
  open: boolean;
  name: string;
  private: boolean;
}
export const kClosedNewRoom: NewRoomForm = { open: false, name: "", private: false };

export function PopoverRooms(props: {
  channels: TalkChannel[];
  directory: TalkDirectory | null;
  unread: Record<string, number>;
  search: string;
  onSearch: (search: string) => void;
  roomsTab: RoomsTab;
  onRoomsTab: (tab: RoomsTab) => void;
  newRoom: NewRoomForm;
  onNewRoom: (change: (form: NewRoomForm) => NewRoomForm) => void;
  creating: boolean;
  onCreate: () => void;
  onSelect: (channelId: string) => void;
  onOpenDirect: (targetType: string, targetId: string, label: string) => void;
}) {
  const { tr, trf } = useI18n();
  const { search, newRoom, onNewRoom, unread } = props;
  const rooms = props.channels.filter((c) => matchesSearch(search, c.name, c.topic, c.target_label));
  const machines = (props.directory?.machines ?? []).filter((m) =>
    matchesSearch(search, m.name, m.os, (m as { logged_in_user_name?: string }).logged_in_user_name),
  );
  const people = (props.directory?.users ?? []).filter((u) =>
    matchesSearch(search, u.display_name, u.email, u.quendrial_id),
  );
  return (
    <div className="talk-popover-rooms" data-testid="talk-popover-rooms">
      <div className="talk-row">
        <TextInput
          placeholder={tr("Keresés", "Search")}
          testId="talk-popover-search"
          value={search}
          onValue={props.onSearch}
        />
        <button
          type="button"
          data-testid="talk-popover-new-room"
          onClick={() => onNewRoom((room) => ({ ...room, open: !room.open }))}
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
            onValue={(name) => onNewRoom((room) => ({ ...room, name }))}
            onEnter={props.onCreate}
          />
          <Checkbox
            className=""
            checked={newRoom.private}
            onChange={(checked) => onNewRoom((room) => ({ ...room, private: checked }))}
            label={tr("Privát", "Private")}
          />
          <button
            type="button"
            data-testid="talk-popover-room-create"
            disabled={props.creating}
            onClick={props.onCreate}
          >
            {tr("Létrehozás", "Create")}
          </button>
        </div>
      )}
      <TabStrip
        className="talk-popover-tabs small"
        value={props.roomsTab}
        onChange={props.onRoomsTab}
        tabs={(
          [
            ["rooms", trf("Szobák ({0})", "Rooms ({0})", [rooms.length])],
            ["machines", trf("Gépek ({0})", "Machines ({0})", [machines.length])],
            ["people", trf("Emberek ({0})", "People ({0})", [people.length])],
          ] as const
        ).map(([id, label]) => ({ id, label, testId: `talk-popover-rooms-${id}` }))}
      />
      <div className="talk-cards">
        {props.roomsTab === "rooms" &&
          rooms.map((channel) => (
            <TalkCard
              key={channel.id}
              testId="talk-popover-room"
              id={channel.id}
              title={`#${channelTitle(channel, tr)}`}
              badge={(unread[channel.id] ?? 0) > 0 ? unreadBadge(unread[channel.id]) : undefined}
              detail={serviceText(channel.topic ?? "", tr)}
              onClick={() => props.onSelect(channel.id)}
            />
          ))}
        {props.roomsTab === "machines" &&
          machines.map((machine) => (
            <TalkCard
              key={machine.id}
              testId="talk-popover-machine"
              title={machine.name}
              detail={machine.os}
              onClick={() => props.onOpenDirect("dm_device", machine.node_id || machine.id, machine.name)}
            />
          ))}
        {props.roomsTab === "people" &&
          people.map((user) => (
            <TalkCard
              key={user.id}
              testId="talk-popover-person"
              title={user.display_name}
              detail={user.email}
              onClick={() =>
                props.onOpenDirect("dm_user", user.quendrial_id || user.email || user.id, user.display_name)
              }
            />
          ))}
      </div>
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
