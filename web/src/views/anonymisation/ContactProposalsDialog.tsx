// The people and companies an anonymisation run found and the contacts lack: none is made until
// the user confirms it here. Each is listed with a tick box (all ticked); "Create" makes the
// ticked ones, "Cancel" makes none.
import { useState } from "react";
import { Checkbox } from "../../components/Checkbox";
import { Modal } from "../../components/Modal";
import type { ProposedContact } from "./anonymisation-rules";

/** One line for a proposed contact: its name (else its company, e-mail or phone) and the rest. */
export function proposalLabel(entity: ProposedContact): string {
  const first = entity.name || entity.company || entity.email || entity.phone;
  const rest = [entity.name ? entity.company : "", entity.email, entity.phone].filter(
    (value) => value && value !== first,
  );
  return [first, ...rest].join(" · ");
}

export function ContactProposalsDialog({
  entities,
  busy,
  tr,
  trf,
  onConfirm,
  onClose,
}: {
  entities: ProposedContact[];
  busy: boolean;
  tr: (hu: string, en: string) => string;
  trf: (hu: string, en: string, values: Array<string | number>) => string;
  onConfirm: (chosen: ProposedContact[]) => void;
  onClose: () => void;
}) {
  const [kept, setKept] = useState<boolean[]>(() => entities.map(() => true));
  const chosen = entities.filter((_, index) => kept[index]);
  return (
    <Modal
      title={tr("Új névjegyek létrehozása", "Create new contacts")}
      testId="aq-proposals-dialog"
      busy={busy}
      onClose={onClose}
    >
      <p>
        {tr(
          "A futás ezeket a személyeket és cégeket találta, de a névjegyek között nincsenek. Csak a bejelöltek jönnek létre.",
          "The run found these people and companies, which are not among the contacts. Only the ticked ones are created.",
        )}
      </p>
      <ul className="aq-list" data-testid="aq-proposals">
        {entities.map((entity, index) => (
          <li key={index} data-testid="aq-proposal">
            <Checkbox
              className="fc-check"
              testId="aq-proposal-keep"
              checked={kept[index]}
              onChange={(checked) => setKept((now) => now.map((value, at) => (at === index ? checked : value)))}
              label={proposalLabel(entity)}
            />
          </li>
        ))}
      </ul>
      <div className="ct-dialog-row">
        <button
          type="button"
          className="primary"
          data-testid="aq-proposals-create"
          disabled={busy || chosen.length === 0}
          onClick={() => onConfirm(chosen)}
        >
          {trf("Létrehozás ({0})", "Create ({0})", [chosen.length])}
        </button>
        <button type="button" data-testid="aq-proposals-cancel" disabled={busy} onClick={onClose}>
          {tr("Mégse", "Cancel")}
        </button>
      </div>
    </Modal>
  );
}
