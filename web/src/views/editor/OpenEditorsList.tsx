// The explorer's list of open editors: each open tab (a dot when unsaved) to switch to or close,
// and "save all" while any tab holds unsaved changes.
import { X } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import type { EditorTab } from "./editor-tabs";

export function OpenEditorsList({
  tabs,
  activeId,
  onSelect,
  onClose,
  onSaveAll,
}: {
  tabs: readonly EditorTab[];
  activeId: string | null;
  onSelect: (id: string) => void;
  onClose: (id: string) => void;
  onSaveAll: () => void;
}) {
  const { tr } = useI18n();
  if (tabs.length === 0) return null;
  return (
    <section className="ed-open-editors" data-testid="ed-open-editors">
      <div className="ed-root-head">
        <strong className="pj-grow">{tr("Nyitott szerkesztők", "Open editors")}</strong>
        {tabs.some((tab) => tab.dirty) && (
          <button className="pj-btn" data-testid="ed-open-save-all" onClick={onSaveAll}>
            {tr("Összes mentése", "Save all")}
          </button>
        )}
      </div>
      {tabs.map((tab) => (
        <div key={tab.id} className="ed-root-head" data-testid="ed-open-editor" data-name={tab.name}>
          <button className={`ed-tree-row ${tab.id === activeId ? "on" : ""}`} onClick={() => onSelect(tab.id)}>
            {tab.dirty ? "● " : ""}
            {tab.name}
          </button>
          <span className="ed-root-tools">
            <button title={tr("Bezárás", "Close")} data-testid="ed-open-close" onClick={() => onClose(tab.id)}>
              <X size={12} />
            </button>
          </span>
        </div>
      ))}
    </section>
  );
}
