// The release history: each release with its badges, its install, roll-back or installer
// button, its page and its notes drawn from a small Markdown subset.
import { Fragment, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { openExternal } from "../../shell/bridge/commands";
import { inlineParts, noteBlocks, notesOpenByDefault, releaseDate, type Release } from "./update-rules";

function Inline(props: { text: string }) {
  return (
    <>
      {inlineParts(props.text).map((part, index) =>
        part.kind === "bold" ? (
          <strong key={index}>{part.text}</strong>
        ) : part.kind === "code" ? (
          <code key={index}>{part.text}</code>
        ) : part.kind === "link" ? (
          <a key={index} href={part.href} target="_blank" rel="noopener noreferrer">
            {part.text}
          </a>
        ) : (
          <Fragment key={index}>{part.text}</Fragment>
        ),
      )}
    </>
  );
}

export function ReleaseNotes(props: { body: string | null | undefined }) {
  return (
    <div className="settings-notes">
      {noteBlocks(props.body).map((block, index) =>
        block.kind === "heading" ? (
          block.level === 2 ? (
            <h5 key={index}>
              <Inline text={block.text} />
            </h5>
          ) : (
            <h6 key={index}>
              <Inline text={block.text} />
            </h6>
          )
        ) : block.kind === "item" ? (
          <li key={index}>
            <Inline text={block.text} />
          </li>
        ) : block.kind === "code" ? (
          <pre key={index}>{block.text}</pre>
        ) : (
          <p key={index}>
            <Inline text={block.text} />
          </p>
        ),
      )}
    </div>
  );
}

export function ReleaseList(props: { releases: Release[]; busy: boolean; onInstall: (release: Release) => void }) {
  const { tr, bcp47 } = useI18n();
  const [toggled, setToggled] = useState<Record<string, boolean>>({});
  if (props.releases.length === 0)
    return (
      <p className="settings-note" data-testid="updates-no-releases">
        {tr("Még nincs lekérdezett kiadási lista", "No release history loaded yet")} —{" "}
        {tr("kattints a frissítések keresésére.", "click Check for updates.")}
      </p>
    );
  return (
    <ul className="settings-list settings-releases" data-testid="updates-releases">
      {props.releases.map((release, index) => {
        const open = toggled[release.tag] ?? notesOpenByDefault(release, index);
        return (
          <li key={release.tag} data-tag={release.tag}>
            <div>
              <strong>{release.name || release.tag}</strong> <code>{release.tag}</code>{" "}
              <span className="settings-note">{releaseDate(release.published_at, bcp47)}</span>{" "}
              {release.is_current && <span className="settings-badge ok">{tr("Jelenlegi", "Current")}</span>}
              {release.is_newer && <span className="settings-badge warn">{tr("Új", "New")}</span>}
              {release.is_older && <span className="settings-badge">{tr("Korábbi", "Previous")}</span>}
            </div>
            <div className="settings-actions">
              {(release.is_newer || release.is_older || release.is_current) && (
                <button type="button" disabled={props.busy} onClick={() => props.onInstall(release)}>
                  {release.is_newer
                    ? tr("Telepítés", "Install")
                    : release.is_older
                      ? tr("Visszaállás erre", "Roll back to this")
                      : tr("Telepítő", "Installer")}
                </button>
              )}
              {release.html_url && (
                <button type="button" onClick={() => openExternal(String(release.html_url))}>
                  {tr("Kiadás oldala", "Release page")}
                </button>
              )}
              <button type="button" onClick={() => setToggled({ ...toggled, [release.tag]: !open })}>
                {open ? tr("Jegyzetek elrejtése", "Hide notes") : tr("Jegyzetek", "Notes")}
              </button>
            </div>
            {open && <ReleaseNotes body={release.body} />}
          </li>
        );
      })}
    </ul>
  );
}
