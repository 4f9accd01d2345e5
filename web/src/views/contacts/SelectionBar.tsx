// The bar over several ticked directory rows: a tag for all of them, a merge of ticked people
// or of ticked companies, and the CSV of the selection.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import { orToastFailure } from "../../components/toast-failure";
import { useBusyAction } from "../../components/useBusyAction";
import { saveContactFile } from "./contact-files";
import { contactsCsv, type Directory } from "./contact-rules";
import { Select } from "../../components/Select";
import { useToastedAction } from "../../components/useToastedAction";
import { EnterInput } from "../../components/EnterInput";
import { Checkbox } from "../../components/Checkbox";
import { LabelledField } from "./LabelledField";

/** Entry keys are the kind, ":" and the id. */
const split = (key: string) => {
  const at = key.indexOf(":");
  return { kind: key.slice(0, at), id: key.slice(at + 1) };
};

export function SelectionBar({
  keys,
  directory,
  onClear,
  onChanged,
  showToast,
}: {
  keys: string[];
  directory: Directory;
  onClear: () => void;
  onChanged: (target?: { kind: string; id: string }) => void;
  showToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const [tag, setTag] = useState("");
  const [merging, setMerging] = useState(false);
  const picked = keys.map(split);
  const people = picked.filter((entry) => entry.kind === "person").map((entry) => entry.id);
  const companies = picked.filter((entry) => entry.kind === "company").map((entry) => entry.id);
  const oneKind = people.length === 0 || companies.length === 0;

  // One bulk tag at a time: the button waits disabled until both kinds are answered.
  const tagging = useBusyAction();
  const applyTag = () => tagging.run(tagAll);
  const tagAll = async () => {
    const value = tag.trim();
    if (!value) return;
    // A failed request reports nothing, and the tag stays in the field to try again; the other
    // kind's request may have gone through, so the directory is read again either way.
    let failed = false;
    for (const [kind, ids] of [
      ["person", people],
      ["company", companies],
    ] as const) {
      if (ids.length)
        await api.contactsBulk({ body: { entity_kind: kind, ids, add_tags: [value] } }).catch(() => {
          failed = true;
        });
    }
    if (!failed) {
      // Emptied only when unchanged: a tag typed meanwhile for the next press stays.
      setTag((now) => (now === tag ? "" : now));
      showToast(tr("Tömeges címke mentve.", "Bulk tag applied."));
    }
    onChanged();
  };

  // Saved into the folder only: this CSV has no download in its place.
  const csv = async () => {
    const text = contactsCsv(
      directory.people.filter((person) => people.includes(person.id)),
      directory.companies.filter((company) => companies.includes(company.id)),
    );
    await orToastFailure(showToast, async () => {
      const path = await saveContactFile({
        fileName: "selected-contacts.csv",
        content: text,
        mime: "text/csv;charset=utf-8",
        fallback: false,
      });
      showToast(trf("Mentve: {0}", "Saved: {0}", [path ?? ""]));
    });
  };

  return (
    <div className="ct-selection" data-testid="contacts-selection">
      <strong>{trf("{0} kijelölve", "{0} selected", [keys.length])}</strong>
      <EnterInput
        testId="selection-tag"
        value={tag}
        placeholder={tr("Címke", "Tag")}
        onValue={setTag}
        onEnter={() => !tagging.busy && void applyTag()}
      />
      <button type="button" data-testid="selection-tag-apply" disabled={tagging.busy} onClick={() => void applyTag()}>
        {tr("Címkézés", "Tag")}
      </button>
      {keys.length >= 2 && oneKind && (
        <button type="button" data-testid="selection-merge" onClick={() => setMerging(true)}>
          {tr("Összevonás", "Merge")}
        </button>
      )}
      <button type="button" onClick={() => void csv()}>
        CSV
      </button>
      <button type="button" onClick={onClear}>
        {tr("Kijelölés törlése", "Clear")}
      </button>
      {merging && (
        <MergeDialog
          kind={people.length ? "person" : "company"}
          ids={people.length ? people : companies}
          directory={directory}
          onClose={() => setMerging(false)}
          onMerged={(target) => {
            setMerging(false);
            onClear();
            onChanged(target);
          }}
          showToast={showToast}
        />
      )}
    </div>
  );
}

export function MergeDialog({
  kind,
  ids,
  directory,
  onClose,
  onMerged,
  showToast,
}: {
  kind: "person" | "company";
  ids: string[];
  directory: Directory;
  onClose: () => void;
  onMerged: (target: { kind: string; id: string }) => void;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const candidates = (kind === "person" ? directory.people : directory.companies).filter((row) => !row.merged_into_id);
  const [target, setTarget] = useState(ids[0]);
  const [sources, setSources] = useState<string[]>(ids.slice(1));
  const { busy, run } = useToastedAction(showToast);
  const merge = async () => {
    await run(async () => {
      await api.contactsMerge({ body: { entity_kind: kind, target_id: target, source_ids: sources } });
      showToast(
        tr(
          "Profilok összevonva! A felelős-választókban mostantól az egységes profil látszik.",
          "Profiles merged into canonical contact.",
        ),
      );
      onMerged({ kind, id: target });
    });
  };
  return (
    <Modal
      title={tr("Profilok összevonása", "Merge profiles")}
      testId="contacts-merge-dialog"
      onClose={onClose}
      busy={busy}
      footer={
        <button
          type="button"
          className="primary"
          data-testid="merge-run"
          disabled={busy || !target || sources.length === 0}
          onClick={merge}
        >
          {tr("Összevonás", "Merge")}
        </button>
      }
    >
      <LabelledField label={tr("Elsődleges profil", "Primary profile")}>
        <Select
          testId="merge-target"
          value={target}
          onChange={(value) => {
            setTarget(value);
            setSources((old) => old.filter((id) => id !== value));
          }}
          options={candidates.map((row) => ({ value: row.id, label: row.name }))}
        />
      </LabelledField>
      {candidates
        .filter((row) => row.id !== target)
        .map((row) => (
          <Checkbox
            key={row.id}
            className="ct-check"
            checked={sources.includes(row.id)}
            onChange={(on) => setSources((old) => (on ? [...old, row.id] : old.filter((id) => id !== row.id)))}
            label={
              <>
                {row.name} [{"source" in row ? String(row.source) : row.company_type}]
              </>
            }
          />
        ))}
    </Modal>
  );
}
