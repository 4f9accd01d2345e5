// The choice a studio change leaves when another window changed the same fields of the envelope:
// both values of each such field; each choice narrows the change, and the last one sends it with
// the stored revision, and the studio's choices follow the stored envelope.
import { MergeConflicts } from "../../components/MergeConflicts";
import type { FieldConflict, MergeSide } from "../../helpers/record-merge";
import type { Envelope } from "./esign-rules";
import { changeEnvelope, chooseEnvelopeValue } from "./envelope-update";
import { useTessorin } from "./useTessorin";

export function EnvelopeMergeChoice() {
  const ctl = useTessorin();
  const { tr } = ctl;
  // A change that met another window's: each choice narrows it; the last one sends it.
  const merge = ctl.envelopeMerge;
  const choose = (conflict: FieldConflict<Envelope>, side: MergeSide) => {
    if (!merge) return;
    const next = chooseEnvelopeValue(merge, conflict, side);
    ctl.setEnvelopeMerge(next.conflicts.length ? next : null);
    if (next.conflicts.length) return;
    void ctl.run(async () => {
      const saved = await changeEnvelope(next.base.id, next.base, next.change);
      ctl.takeChoices(saved);
      await ctl.reload();
    });
  };
  const fieldLabels: Partial<Record<keyof Envelope, string>> = {
    title: tr("Cím", "Title"),
    project_id: tr("Projekt", "Project"),
    provider_id: tr("Szolgáltató", "Provider"),
    provider_kind: tr("Szolgáltató", "Provider"),
    requested_level: tr("Szint", "Level"),
    auth_policy: tr("Hozzáférési szabály", "Access policy"),
    signers: tr("Aláírók", "Signers"),
    fields: tr("Aláírási mezők", "Signature fields"),
  };
  // Fields are shown by their label, type and page; signers by name and e-mail.
  const conflictValue = (field: keyof Envelope, value: unknown): string | undefined => {
    if (!Array.isArray(value) || !value.length) return undefined;
    if (field === "signers")
      return value.map((s) => [s.name, s.email && `<${s.email}>`].filter(Boolean).join(" ")).join("\n");
    if (field === "fields")
      return value
        .map((f) => `${f.label || f.field_type} · ${tr("oldal", "page")} ${Number(f.page_index) + 1}`)
        .join("\n");
    return undefined;
  };

  if (!merge) return null;
  return (
    <MergeConflicts
      conflicts={merge.conflicts}
      label={(field) => fieldLabels[field] ?? String(field)}
      show={conflictValue}
      onChoose={choose}
    />
  );
}
