// The save-action split button: the main part opens the folder picker in save mode; the caret
// offers the user's own folder, the picker, the first favourite folders and, when given, a
// browser download.
import { useEffect, useRef, useState } from "react";
import { ChevronDown, Loader2, Save } from "lucide-react";
import { LazyFilePicker } from "../components/LazyFilePicker";
import { isLastOpenedBox } from "../components/dialog-focus";
import { useI18n } from "../i18n/I18nProvider";
import { readLocal } from "../shell/storage";
import { kDefaultSaveKey, kFavouritesKey, kHotlistKey, mergeFavourites, toLocation } from "../views/picker/paths";
import { errorText } from "../components/error-text";

export interface SaveActionButtonProps {
  fileName: string;
  label?: string;
  size?: "xs" | "sm";
  variant?: string;
  allowRemotePeers?: boolean;
  disabled?: boolean;
  title?: string;
  /** Saves into a folder (none: the default one); answers the saved path. */
  onSave: (folder: string | null, fileName: string, overwrite: boolean) => Promise<{ savedPath?: string } | void>;
  onToast: (text: string) => void;
  onBrowserDownload?: () => void;
  /** The message of a save that succeeded, naming the saved path; "Saved to {0}" when absent. */
  savedText?: (path: string) => string;
}

/** Where the caret's menu goes: within the window, below the button when it fits. */
export function menuPosition(
  button: { right: number; bottom: number; top: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.max(8, Math.min(button.right - 264, window.width - 272));
  const below = button.bottom + 4;
  const top = below + 220 <= window.height - 10 ? below : Math.max(8, button.top - 4 - 220);
  return { left, top };
}

export function SaveActionButton(props: SaveActionButtonProps) {
  const { tr, trf } = useI18n();
  const [busy, setBusy] = useState(false);
  const [menu, setMenu] = useState<{ left: number; top: number } | null>(null);
  const [picking, setPicking] = useState(false);
  const root = useRef<HTMLSpanElement>(null);
  const caret = useRef<HTMLButtonElement>(null);
  const menuBox = useRef<HTMLDivElement>(null);
  const ownFolder = readLocal(kDefaultSaveKey);
  const favourites = mergeFavourites(readLocal(kFavouritesKey), readLocal(kHotlistKey)).slice(0, 4);

  const menuOpen = menu !== null;
  // The menu closed by a key or a choice of its own: the focus it held goes back to the caret
  // (not lost to the page, and the picker opened from it gives it back there).
  const closeMenu = () => {
    if (menuBox.current?.contains(document.activeElement)) caret.current?.focus();
    setMenu(null);
  };
  const closeMenuRef = useRef(closeMenu);
  closeMenuRef.current = closeMenu;
  useEffect(() => {
    if (!menuOpen) return;
    const close = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setMenu(null);
    };
    // Escape is taken before anything else sees it, so a dialog the button lies in stays open (a
    // dialog opened over the menu keeps its own).
    const escape = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !isLastOpenedBox(menuBox.current)) return;
      event.stopPropagation();
      event.preventDefault();
      closeMenuRef.current();
    };
    // A resize moves the open menu to where it fits beside the caret now.
    const reposition = () => {
      const rect = caret.current?.getBoundingClientRect();
      if (rect) setMenu(menuPosition(rect, { width: window.innerWidth, height: window.innerHeight }));
    };
    window.addEventListener("mousedown", close);
    window.addEventListener("keydown", escape, true);
    window.addEventListener("resize", reposition);
    return () => {
      window.removeEventListener("mousedown", close);
      window.removeEventListener("keydown", escape, true);
      window.removeEventListener("resize", reposition);
    };
  }, [menuOpen]);

  const save = async (folder: string | null, name = props.fileName, overwrite = false) => {
    closeMenu();
    setBusy(true);
    try {
      const answer = await props.onSave(folder, name, overwrite);
      const path = (answer && answer.savedPath) || name;
      props.onToast(props.savedText ? props.savedText(path) : trf("Elmentve ide: {0}", "Saved to {0}", [path]));
    } catch (error) {
      props.onToast(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const disabled = props.disabled || busy;
  return (
    <span className={`save-action save-action-${props.size ?? "sm"}`} ref={root} data-testid="save-action">
      <button
        type="button"
        className={props.variant ?? ""}
        disabled={disabled}
        title={
          props.title ?? tr("Mentés másként (Feldragone mappaválasztóval)", "Save As (opens Feldragone folder picker)")
        }
        onClick={() => setPicking(true)}
      >
        {busy ? <Loader2 size={13} className="spin" /> : <Save size={13} />}{" "}
        {props.label ?? tr("Mentés másként", "Save As")}
      </button>
      <button
        type="button"
        className={props.variant ?? ""}
        disabled={disabled}
        ref={caret}
        aria-label={tr("Mentési lehetőségek", "Save options")}
        onClick={(event) => {
          const rect = event.currentTarget.getBoundingClientRect();
          setMenu(menu ? null : menuPosition(rect, { width: window.innerWidth, height: window.innerHeight }));
        }}
      >
        <ChevronDown size={13} />
      </button>
      {menu && (
        <div ref={menuBox} className="save-action-menu" role="menu" style={{ left: menu.left, top: menu.top }}>
          <button type="button" role="menuitem" onClick={() => void save(null)}>
            <strong>{tr("Mentés a saját mappámba", "Save to My Folder")}</strong>
            <span>
              {ownFolder
                ? ownFolder.split("/").filter(Boolean).at(-1)
                : tr("Letöltések / Saját mappa", "Downloads / My Folder")}
            </span>
          </button>
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              closeMenu();
              setPicking(true);
            }}
          >
            <strong>{tr("Mentés másként… (Feldragone)", "Save As… (Feldragone)")}</strong>
            <span>{tr("Célmappa, gép és fájlnév kiválasztása", "Pick destination folder, machine & filename")}</span>
          </button>
          {favourites.length > 0 && <h5>{tr("Kedvenc mappák", "Favorite Folders")}</h5>}
          {favourites.map((f) => (
            <button key={f.uri} type="button" role="menuitem" onClick={() => void save(f.uri)}>
              <strong>{f.label}</strong>
              <span>{f.uri}</span>
            </button>
          ))}
          {props.onBrowserDownload && (
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                closeMenu();
                props.onBrowserDownload?.();
              }}
            >
              <strong>{tr("Letöltés a böngészőn keresztül", "Download via Browser")}</strong>
            </button>
          )}
        </div>
      )}
      {picking && (
        <LazyFilePicker
          mode="save"
          title={tr("Mentés másként — célmappa választása", "Save As — Choose Destination")}
          initialUri={ownFolder ? toLocation(ownFolder) : undefined}
          defaultFileName={props.fileName}
          allowRemotePeers={props.allowRemotePeers ?? true}
          onSaveDestination={async (folder, name, overwrite) => {
            setPicking(false);
            await save(folder, name, overwrite);
          }}
          onClose={() => setPicking(false)}
        />
      )}
    </span>
  );
}
