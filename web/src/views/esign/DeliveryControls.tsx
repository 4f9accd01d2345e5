// Controls shared by step 2 and the send panel of step 4: the recipient row, the delivery method
// check boxes with their channel selects, and the signer access policy select.
import { UserPlus } from "lucide-react";
import { addSigner } from "./studio-actions";
import type { Signer } from "./esign-rules";
import { DELIVERY_METHODS, POLICIES, recipientSigner, type DeliveryMethod } from "./studio-rules";
import { kBlankRecipient, useTessorin, type RecipientDraft } from "./useTessorin";
import { SubmitForm } from "../../components/SubmitForm";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { Select } from "../../components/Select";
import { LabelledSelect } from "../../components/LabelledSelect";

export function RecipientRow() {
  const ctl = useTessorin();
  const { tr, recipient, selectedId } = ctl;
  const { name, email, capacity } = recipient;
  const set = (change: Partial<RecipientDraft>) => ctl.setRecipient(selectedId, { ...recipient, ...change });
  const ready = !!name.trim() && !!email.trim();
  const add = () => {
    if (!ready || ctl.busy) return;
    const typedFor = selectedId;
    let addedTo = typedFor;
    const make = (existing: Signer[], envelopeId: string) => {
      addedTo = envelopeId;
      return recipientSigner({ name, email, capacity }, existing, Date.now());
    };
    void ctl
      .run(() => addSigner(ctl, make))
      .then((ok) => {
        if (!ok) return;
        ctl.setRecipient(typedFor, kBlankRecipient);
        // added to an envelope made for it: the blank draft is that envelope's now
        if (addedTo !== typedFor) ctl.setRecipient(addedTo, kBlankRecipient);
      });
  };
  return (
    // Enter in the name or the e-mail adds the recipient, as the Add button does.
    <SubmitForm noValidate className="es-row es-recipient" testId="es-recipient" onSubmit={add}>
      <TextInput
        testId="es-recipient-name"
        placeholder={tr("Név", "Name")}
        value={name}
        onValue={(value) => set({ name: value })}
      />
      <TextInput
        testId="es-recipient-email"
        type="email"
        placeholder={tr("E-mail", "E-mail")}
        value={email}
        onValue={(value) => set({ email: value })}
      />
      <Select
        testId="es-recipient-capacity"
        value={capacity}
        onChange={(value) => set({ capacity: value })}
        options={[
          { value: "personal", label: tr("Magánszemély", "Personal") },
          { value: "company", label: tr("Cég képviselője", "Company representative") },
        ]}
      />
      <button type="submit" data-testid="es-recipient-add" disabled={!ready || ctl.busy}>
        <UserPlus size={14} /> {tr("Hozzáadás", "Add")}
      </button>
    </SubmitForm>
  );
}

export function DeliveryMethods() {
  const ctl = useTessorin();
  const { tr } = ctl;
  const labels: Record<DeliveryMethod, [string, string]> = {
    email_client: [
      tr("E-mail program", "E-mail client"),
      tr("Előkészített meghívó nyílik a levelezőben", "A prepared invitation opens in your e-mail program"),
    ],
    murrowen: [
      tr("Murrowen csevegés", "Murrowen chat"),
      tr("Üzenet a csevegőcsatornába", "A message to a chat channel"),
    ],
    draevolinth: [
      tr("Draevolinth üzenet", "Draevolinth message"),
      tr("Üzenet egy üzenetküldő csatornán", "A message on a messaging channel"),
    ],
    link_file: [
      tr("Megosztható PDF", "Shareable PDF"),
      tr("A szinkronizált mappába mentett PDF", "A PDF saved into the synchronised folder"),
    ],
  };
  const toggle = (method: DeliveryMethod, on: boolean) =>
    ctl.setMethods((all) => (on ? [...new Set([...all, method])] : all.filter((m) => m !== method)));
  return (
    <div className="es-methods" data-testid="es-methods">
      {DELIVERY_METHODS.map((method) => (
        <div className="es-method" key={method}>
          <Checkbox
            className="es-check"
            testId={`es-method-${method}`}
            checked={ctl.methods.includes(method)}
            onChange={(checked) => toggle(method, checked)}
            label={
              <span>
                <strong>{labels[method][0]}</strong> <span className="es-muted">{labels[method][1]}</span>
              </span>
            }
          />
          {method === "murrowen" && ctl.methods.includes("murrowen") ? (
            <Select
              testId="es-talk-channel"
              value={ctl.talkChannel}
              onChange={ctl.setTalkChannel}
              options={ctl.lists.talkChannels.map((channel) => ({
                value: channel.id,
                label: channel.name ?? channel.id,
              }))}
            />
          ) : null}
          {method === "draevolinth" && ctl.methods.includes("draevolinth") ? (
            ctl.lists.connectChannels.length ? (
              <Select
                testId="es-connect-channel"
                value={ctl.connectChannel}
                onChange={ctl.setConnectChannel}
                options={ctl.lists.connectChannels.map((channel) => ({
                  value: channel.id,
                  label: channel.name ?? channel.display_name ?? channel.id,
                }))}
              />
            ) : (
              <span className="es-muted" data-testid="es-no-connect">
                {tr("Nincs Draevolinth csatorna beállítva", "No Draevolinth channel yet")}
              </span>
            )
          ) : null}
        </div>
      ))}
    </div>
  );
}

/** The signer access policy select; `onChange` gets the chosen policy and the one before it.
 *  When a change is saved at once (`onChange`), the select waits while the view is busy: a second
 *  choice made before the first one's answer would be put back, or overtaken, by that answer. */
export function PolicySelect({ onChange }: { onChange?: (policy: string, previous: string) => void }) {
  const ctl = useTessorin();
  const { tr } = ctl;
  const labels: Record<(typeof POLICIES)[number], string> = {
    quendrial_preferred: tr("Quendrial ID ajánlott", "Quendrial ID preferred"),
    quendrial_required: tr("Quendrial ID kötelező", "Quendrial ID required"),
    guest_email_otp: tr("Vendég e-mail kóddal", "Guest with e-mail code"),
  };
  return (
    <LabelledSelect
      label={tr("Aláírói hozzáférés (aláírási portál)", "Signer access (signing portal)")}
      testId="es-policy"
      disabled={!!onChange && ctl.busy}
      value={ctl.policy}
      onChange={(value) => {
        const previous = ctl.policy;
        ctl.setPolicy(value);
        onChange?.(value, previous);
      }}
      options={POLICIES.map((policy) => ({ value: policy, label: labels[policy] }))}
    />
  );
}
