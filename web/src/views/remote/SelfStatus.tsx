// The remote-access view's line about this machine: its name, its displays and node id (copied
// with a click), the two permissions a shared screen needs (each badge asks the service to
// request its permission) with their guide, and the status reload.
import { Check } from "lucide-react";
import { useState } from "react";
import { errorText } from "../../components/error-text";
import { RefreshButton } from "../../components/RefreshButton";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { useCopiedMark } from "./copy-notice";
import { displayCountText, type RemoteDevice } from "./remote-rules";

export interface DevicesAnswer {
  self_device: RemoteDevice;
  self_display_count: number;
  self_node_id: string;
  has_screen_permission: boolean;
  has_accessibility_permission: boolean;
  own_devices: RemoteDevice[];
}

export function SelfStatus(props: {
  devices: DevicesAnswer | null;
  /** A phone (or a browser that names one) only controls others: it offers no screen of its own. */
  controller: boolean;
  toast: (text: string) => void;
  load: () => Promise<void>;
}) {
  const { tr, trf } = useI18n();
  const { devices, controller, toast, load } = props;
  const [guide, setGuide] = useState(false);
  const { copied, copy } = useCopiedMark(toast, trf);
  const self = devices?.self_device;
  // A permission badge asks the service to request that permission (the system's settings open
  // where the platform needs it), shows the guide and reloads the status.
  // The two permissions a shared screen needs: its short name on the status bar, its name in the guide.
  const permissions = [
    {
      kind: "screen_recording",
      testId: "rm-perm-screen",
      granted: devices?.has_screen_permission,
      short: tr("Képernyő", "Screen"),
      name: tr("Képernyőrögzítés", "Screen recording"),
    },
    {
      kind: "accessibility",
      testId: "rm-perm-accessibility",
      granted: devices?.has_accessibility_permission,
      short: tr("Vezérlés", "Accessibility"),
      name: tr("Vezérlés", "Accessibility"),
    },
  ] as const;
  const requestPermission = async (kind: "screen_recording" | "accessibility") => {
    const label = permissions.find((permission) => permission.kind === kind)?.name;
    try {
      const answer = (await api.remotePermissionsRequest({ body: { kind } })) as {
        screen_recording: boolean;
        accessibility: boolean;
      };
      setGuide(true);
      toast(
        answer[kind]
          ? trf("{0} jogosultság aktív.", "{0} permission is active.", [label])
          : trf(
              "Rendszerbeállítások megnyitva: engedélyezd a(z) {0} jogosultságot.",
              "System settings opened: allow the {0} permission.",
              [label],
            ),
      );
      await load();
    } catch (failure) {
      toast(trf("Engedélykérés hiba: {0}", "Permission request error: {0}", [errorText(failure)]));
    }
  };

  return (
    <>
      {!controller && (
        <div className="rm-status" data-testid="rm-self">
          <strong>{self?.name || tr("Ez a gép", "This machine")}</strong>
          <span>{displayCountText(devices?.self_display_count ?? 0, tr)}</span>
          {devices?.self_node_id && (
            <button
              className="pj-btn"
              data-testid="rm-node-id"
              onClick={() => void copy("node", tr("Csomópont-azonosító", "Node id"), devices.self_node_id)}
            >
              {devices.self_node_id.slice(0, 14)}
              {copied === "node" && <Check size={12} aria-label={tr("Másolva", "Copied")} />}
            </button>
          )}
          {permissions.map(({ kind, testId, granted, short }) => (
            <button
              key={kind}
              type="button"
              data-testid={testId}
              className={granted ? "rm-ok" : "rm-warn"}
              onClick={() => void requestPermission(kind)}
            >
              {short}
            </button>
          ))}
          <RefreshButton className="pj-btn" testId="rm-reload" onClick={() => void load()} />
        </div>
      )}
      {guide && (
        <div className="rm-guide" data-testid="rm-guide">
          <p>
            {tr(
              "A képernyő megosztásához képernyőrögzítési, a távoli vezérléshez kisegítő (accessibility) jogosultság kell ezen a gépen. Engedélyezd őket a rendszerbeállításokban, majd frissítsd az állapotot.",
              "Sharing this screen needs the screen recording permission, remote control the accessibility permission on this machine. Allow them in the system settings, then refresh the status.",
            )}
          </p>
          <div className="pj-row">
            {permissions.map(({ kind, name }) => (
              <button key={kind} className="pj-btn" onClick={() => void requestPermission(kind)}>
                {name}
              </button>
            ))}
            <button className="pj-btn" data-testid="rm-guide-close" onClick={() => setGuide(false)}>
              {tr("Bezárás", "Close")}
            </button>
          </div>
        </div>
      )}
    </>
  );
}
