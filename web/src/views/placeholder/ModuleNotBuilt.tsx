import { Construction } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { registryRow } from "../../shell/registry";

/** The view of a module whose own view is not part of this build: says so plainly, inside the
 *  frame, and offers the way back. */
export default function ModuleNotBuilt({ moduleId, onHome }: { moduleId: string; onHome?: () => void }) {
  const { tr, trf } = useI18n();
  const row = registryRow(moduleId);
  const name = row?.passName ?? moduleId;
  return (
    <section className="not-built" data-testid="module-not-built" data-module={moduleId}>
      <Construction size={40} aria-hidden="true" />
      <h2>{tr("A modul még nem érhető el", "Module not built yet")}</h2>
      <p className="not-built-name">{name}</p>
      {row && <p className="not-built-desc">{tr(row.descriptionHu, row.descriptionEn)}</p>}
      <p>
        {trf(
          "A(z) {0} modul nézete még nem része ennek a kiadásnak. Az alkalmazás többi része tovább működik.",
          "The {0} module's view is not part of this build yet. The rest of the application keeps working.",
          [name],
        )}
      </p>
      {onHome && moduleId !== "varmello" && (
        <button type="button" className="primary" onClick={onHome}>
          {tr("Vissza a Varmello-ba", "Back to Varmello")}
        </button>
      )}
    </section>
  );
}
