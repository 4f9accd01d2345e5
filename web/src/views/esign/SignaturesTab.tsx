// The gallery of saved visual signatures: the default one is marked, any other can become the
// default, and each can be deleted (deleting the default makes the first remaining one default).
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { Stamp } from "./esign-rules";
import { defaultStamp, stampImageSource, storeDefaultStamp } from "./stamp-fields";
import { failureNotice, type ToolTabProps } from "./tool-tab";

export function SignaturesTab({
  stamps,
  onCreate,
  reload,
  notify,
}: ToolTabProps & {
  stamps: Stamp[];
  onCreate: () => void;
}) {
  const { tr } = useI18n();
  // The default lives in browser storage: a change there re-renders through this counter.
  const [, setVersion] = useState(0);
  const chosen = defaultStamp(stamps)?.id ?? null;
  const makeDefault = (id: string | null) => {
    storeDefaultStamp(id);
    setVersion((v) => v + 1);
  };
  const remove = async (stamp: Stamp) => {
    try {
      await api.tessorinDeleteStamp(stamp.id);
      if (stamp.id === chosen) makeDefault(stamps.find((other) => other.id !== stamp.id)?.id ?? null);
      reload();
    } catch (failure) {
      failureNotice(notify)(failure);
    }
  };
  if (stamps.length === 0)
    return (
      <div className="es-card" data-testid="es-stamps-empty">
        <p className="es-muted">{tr("Még nincs elmentett saját aláírásod", "No personal signatures yet")}</p>
        <div className="es-row">
          <button className="primary" data-testid="es-stamp-create" onClick={onCreate}>
            {tr("Új aláírás", "New signature")}
          </button>
        </div>
      </div>
    );
  return (
    <div className="es-card">
      <div className="es-row">
        <button className="primary" data-testid="es-stamp-create" onClick={onCreate}>
          {tr("Új aláírás", "New signature")}
        </button>
      </div>
      <div className="es-stamps">
        {stamps.map((stamp) => {
          const source = stampImageSource(stamp);
          const isDefault = stamp.id === chosen;
          return (
            <figure
              key={stamp.id}
              className={`es-stamp${isDefault ? " default" : ""}`}
              data-testid="es-stamp"
              data-id={stamp.id}
              data-default={isDefault ? "yes" : "no"}
            >
              {source ? <img src={source} alt={stamp.label} /> : <div className="es-stamp-blank" />}
              <figcaption>
                <span className="es-stamp-label">{stamp.label}</span>
                {isDefault ? (
                  <span className="es-pill completed" data-testid="es-stamp-default">
                    {tr("Alapértelmezett", "Default")}
                  </span>
                ) : (
                  <button data-testid="es-stamp-set-default" onClick={() => makeDefault(stamp.id)}>
                    {tr("Legyen alapértelmezett", "Set Default")}
                  </button>
                )}
                <button
                  data-testid="es-stamp-delete"
                  aria-label={tr("Törlés", "Delete")}
                  onClick={() => void remove(stamp)}
                >
                  ×
                </button>
              </figcaption>
            </figure>
          );
        })}
      </div>
    </div>
  );
}
