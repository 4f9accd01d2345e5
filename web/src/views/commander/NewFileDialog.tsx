// The new-file dialog: a name, a starter template by type, and whether to open it for editing.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { childUri, contentFor, kTemplateTypes, withExtension } from "./new-file-rules";
import { nameErrorText } from "./name-error";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { RunDialog } from "./RunDialog";

export function NewFileDialog({
  mode,
  folder,
  existing,
  onCreate,
  onClose,
}: {
  mode: "md" | "custom";
  folder: string;
  existing: ReadonlySet<string>;
  onCreate: (uri: string, content: string, openEditor: boolean) => Promise<void>;
  onClose: () => void;
}) {
  const { tr, lang } = useI18n();
  const hu = lang === "hu";
  const [initialName] = useState(mode === "md" ? (hu ? "jegyzet.md" : "note.md") : hu ? "uj-fajl.txt" : "new-file.txt");
  const [name, setName] = useState(initialName);
  const [type, setType] = useState(mode === "md" ? "md" : "txt");
  const [other, setOther] = useState("");
  const [template, setTemplate] = useState(true);
  const [openEditor, setOpenEditor] = useState(true);
  const choose = (ext: string) => {
    const clean = ext.replace(/^\.+/, "");
    if (clean === "") return;
    setType(clean);
    setName((current) => withExtension(current, clean));
  };
  const exists = existing.has(name.trim().toLowerCase());
  const create = async () => {
    // A refused name is the dialog's failure, shown like a failed request; nothing is written.
    const refused = nameErrorText(name, tr);
    if (refused) throw new Error(refused);
    return onCreate(childUri(folder, name.trim()), contentFor(name, type, template), openEditor);
  };
  return (
    <RunDialog
      title={mode === "md" ? tr("Új Markdown fájl", "New Markdown file") : tr("Új fájl", "New file")}
      testId="dialog-newfile"
      onClose={onClose}
      onRun={create}
      submitLabel={tr("Létrehozás", "Create")}
      // a press beside the box leaves it open once a name was typed, which it would drop
      closeOnBackdrop={name === initialName}
    >
      <p className="fc-muted">{folder}</p>
      <TextInput
        autoFocus
        testId="dialog-input"
        value={name}
        onValue={setName}
        onFocus={(event) => {
          const dot = event.target.value.lastIndexOf(".");
          if (dot > 0) event.target.setSelectionRange(0, dot);
        }}
      />
      {mode === "custom" && (
        <div className="fc-chips">
          <ChoiceButtons
            choices={kTemplateTypes.map((chip) => ({ id: chip, label: chip, testId: `type-${chip}` }))}
            value={type}
            onChange={choose}
          />
          <TextInput
            className="fc-chip-input"
            placeholder={tr("egyéb", "other")}
            value={other}
            onValue={(value) => {
              setOther(value);
              choose(value);
            }}
          />
        </div>
      )}
      {exists && (
        <p className="fc-warning">
          {tr(
            "Ilyen nevű fájl már létezik ebben a mappában — mentéskor felül lesz írva.",
            "A file with this name already exists here — creating will overwrite it.",
          )}
        </p>
      )}
      <Checkbox
        checked={template}
        onChange={setTemplate}
        label={tr("Kezdő sablon beszúrása", "Insert starter template")}
      />
      <Checkbox
        testId="newfile-open"
        checked={openEditor}
        onChange={setOpenEditor}
        label={tr("Megnyitás szerkesztőben (F4)", "Open in editor right away (F4)")}
      />
    </RunDialog>
  );
}
