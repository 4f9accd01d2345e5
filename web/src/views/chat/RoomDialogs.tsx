// The room dialog (a new room with its visibility and invitations) and the members dialog (a
// room's visibility and who is invited to it).
import { useEffect, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { Modal } from "../../components/Modal";
import { LabelledTextInput } from "../../components/LabelledText";
import { useBusyAction } from "../../components/useBusyAction";
import type { TalkChannel, TalkDirectory } from "./chat-rules";
import { machineChipId, membersStart, toggleInvitation, userChipId, type Invitation } from "./room-rules";

type Visibility = "public" | "private";

interface Chip {
  key: string;
  label: string;
  name: string;
  id: string | null;
}

/** The chips of the directory: people, then machines, then agents. */
function directoryChips(directory: TalkDirectory | null, withSelf: boolean): Chip[] {
  const users = (directory?.users ?? []).filter((u) => withSelf || !u.is_self);
  const machines = (directory?.machines ?? []).filter((m) => withSelf || !m.is_self);
  return [
    ...users.map((u) => ({ key: `u-${u.id}`, label: `👤 ${u.display_name}`, name: u.display_name, id: userChipId(u) })),
    ...machines.map((m) => ({ key: `m-${m.id}`, label: `🖥 ${m.name}`, name: m.name, id: machineChipId(m) })),
    ...(directory?.agents ?? []).map((a) => ({ key: `a-${a.id}`, label: `🤖 ${a.name}`, name: a.name, id: null })),
  ];
}

function Chips(props: { chips: Chip[]; invitation: Invitation; onToggle: (chip: Chip) => void }) {
  const chosen = (name: string) => props.invitation.names.some((n) => n.toLowerCase() === name.toLowerCase());
  return (
    <div className="chat-chips" data-testid="chat-invite-chips">
      {props.chips.map((chip) => (
        <button
          key={chip.key}
          type="button"
          className={`chat-chip${chosen(chip.name) ? " on" : ""}`}
          aria-pressed={chosen(chip.name)}
          data-testid="chat-invite-chip"
          data-name={chip.name}
          onClick={() => props.onToggle(chip)}
        >
          {chip.label}
        </button>
      ))}
    </div>
  );
}

function VisibilityChoice(props: { value: Visibility; onChange: (value: Visibility) => void }) {
  const { tr } = useI18n();
  return (
    <div className="chat-form" role="radiogroup">
      {(
        [
          ["public", tr("Nyílt szoba", "Public room")],
          ["private", tr("Zárt szoba", "Private room")],
        ] as const
      ).map(([value, label]) => (
        <label key={value} className="chat-radio">
          <input
            type="radio"
            name="chat-visibility"
            data-testid={`chat-visibility-${value}`}
            checked={props.value === value}
            onChange={() => props.onChange(value)}
          />
          {label}
        </label>
      ))}
    </div>
  );
}

/** A room dialog's box: one primary button in its footer, which runs `onSubmit` one at a time
 *  and closes the dialog when it answers true. */
function RoomModal(props: {
  title: string;
  testId: string;
  onClose: () => void;
  submitTestId: string;
  submitLabel: string;
  submitDisabled: boolean;
  onSubmit: () => Promise<boolean>;
  children: ReactNode;
}) {
  const { busy, run } = useBusyAction();
  const submit = () => {
    if (props.submitDisabled) return;
    void run(async () => {
      if (await props.onSubmit()) props.onClose();
    });
  };
  return (
    <Modal
      title={props.title}
      testId={props.testId}
      busy={busy}
      onClose={props.onClose}
      footer={
        <button
          type="button"
          className="primary"
          data-testid={props.submitTestId}
          disabled={props.submitDisabled || busy}
          onClick={submit}
        >
          {props.submitLabel}
        </button>
      }
    >
      {props.children}
    </Modal>
  );
}

/** The visibility and invitations a room dialog edits, from where they start. */
function useRoomAccess(start: { visibility: Visibility; invitation: Invitation }) {
  const [visibility, setVisibility] = useState<Visibility>(start.visibility);
  const [invitation, setInvitation] = useState<Invitation>(start.invitation);
  return { visibility, setVisibility, invitation, setInvitation };
}

/** Who may join a room: its visibility, then the chips of the directory under a heading. */
function RoomAccess(props: { access: ReturnType<typeof useRoomAccess>; heading: string; chips: Chip[] }) {
  const { access } = props;
  return (
    <>
      <VisibilityChoice value={access.visibility} onChange={access.setVisibility} />
      <div className="chat-section-title">{props.heading}</div>
      <Chips
        chips={props.chips}
        invitation={access.invitation}
        onToggle={(chip) => access.setInvitation((old) => toggleInvitation(old, chip.name, chip.id))}
      />
    </>
  );
}

/** What the room dialog holds: kept by its owner while the dialog is closed, so a dialog closed
 *  before Create (Escape, the close button, a click beside it) opens again as it was left. */
export interface RoomForm {
  name: string;
  topic: string;
  visibility: Visibility;
  invitation: Invitation;
}

export const kEmptyRoomForm: RoomForm = {
  name: "",
  topic: "",
  visibility: "public",
  invitation: { names: [], memberIds: [] },
};

export function RoomDialog(props: {
  directory: TalkDirectory | null;
  form: RoomForm;
  onForm: (form: RoomForm) => void;
  onCreate: (form: { name: string; topic: string; visibility: Visibility }, invitation: Invitation) => Promise<boolean>;
  onClose: () => void;
}) {
  const { tr } = useI18n();
  const [name, setName] = useState(props.form.name);
  const [topic, setTopic] = useState(props.form.topic);
  const access = useRoomAccess({ visibility: props.form.visibility, invitation: props.form.invitation });
  const { onForm } = props;
  const { visibility, invitation } = access;
  useEffect(() => onForm({ name, topic, visibility, invitation }), [onForm, name, topic, visibility, invitation]);
  return (
    <RoomModal
      title={tr("Új szoba", "New room")}
      testId="chat-room-dialog"
      onClose={props.onClose}
      submitTestId="chat-create-room"
      submitLabel={tr("Létrehozás", "Create")}
      submitDisabled={!name.trim()}
      onSubmit={() => props.onCreate({ name, topic, visibility: access.visibility }, access.invitation)}
    >
      <LabelledTextInput
        label={tr("Szoba neve", "Room name")}
        labelClassName="chat-field"
        testId="chat-new-room"
        value={name}
        autoFocus
        placeholder={tr("Új szoba neve", "New room name")}
        onValue={setName}
      />
      <LabelledTextInput
        label={tr("Téma (nem kötelező)", "Topic (optional)")}
        labelClassName="chat-field"
        testId="chat-new-room-topic"
        value={topic}
        onValue={setTopic}
      />
      <RoomAccess
        access={access}
        heading={tr("Meghívások", "Invitations")}
        chips={directoryChips(props.directory, false)}
      />
    </RoomModal>
  );
}

export function MembersDialog(props: {
  channel: TalkChannel;
  directory: TalkDirectory | null;
  onSave: (visibility: Visibility, invitation: Invitation) => Promise<boolean>;
  onClose: () => void;
}) {
  const { tr } = useI18n();
  const access = useRoomAccess(membersStart(props.channel));
  return (
    <RoomModal
      title={tr("Szoba jogosultságai és meghívásai", "Room permissions & invites")}
      testId="chat-members-dialog"
      onClose={props.onClose}
      submitTestId="chat-members-save"
      submitLabel={tr("Mentés", "Save")}
      submitDisabled={false}
      onSubmit={() => props.onSave(access.visibility, access.invitation)}
    >
      <RoomAccess access={access} heading={tr("Tagok", "Members")} chips={directoryChips(props.directory, true)} />
    </RoomModal>
  );
}
