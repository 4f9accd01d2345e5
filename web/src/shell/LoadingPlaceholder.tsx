import { useI18n } from "../i18n/I18nProvider";

const kShapes: Record<string, string> = {
  wendolary: "masonry",
  haldervinor: "split",
  tessorin: "split",
  murrowen: "split",
  varmello: "split",
  lintorve: "split",
  drives: "cards",
  astrevina: "cards",
  thaddrien: "cards",
  ustervane: "cards",
  corvastine: "cards",
  tollevarmiquen: "cards",
  ruvellan: "list",
  benthalursia: "list",
  pellinor: "list",
  brindlet: "list",
};

export function placeholderShape(moduleId: string): string {
  return kShapes[moduleId] ?? "dashboard";
}

export function LoadingPlaceholder({ moduleId }: { moduleId: string }) {
  const { tr } = useI18n();
  const shape = placeholderShape(moduleId);
  return (
    <div className={`skeleton skeleton-${shape}`} aria-busy="true">
      <span className="sr-only">{tr("Tartalom betöltése…", "Loading content…")}</span>
      {Array.from({ length: 6 }, (_, i) => (
        <div key={i} className="skeleton-block" />
      ))}
    </div>
  );
}
