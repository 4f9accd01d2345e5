// The remote-access module (`corvastine`): this machine's own machines found through the peer
// network (one click to connect), share codes and "qv-rem:" invitations for this machine, joining
// another machine by code or invitation, and the viewer: a wall of all displays refreshed
// together or one display streamed as JPEG frames, with pointer, wheel, keys, text and clipboard
// sent to the remote machine.
import {
  Clipboard,
  Keyboard,
  Maximize,
  Minimize,
  MonitorPlay,
  Pause,
  Play,
  Plug,
  Plus,
  Send,
  SlidersHorizontal,
  X,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAnswerOrder } from "../../components/answer-order";
import { errorText } from "../../components/error-text";
import { serviceText } from "../../helpers/service-texts";
import { useBusyAction } from "../../components/useBusyAction";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import {
  capturedKey,
  ownsCapturedKey,
  devicePeerId,
  displayCountText,
  pointerPercent,
  spatialLayout,
  transportLabel,
  wheelDelta,
  type RemoteDevice,
  type RemoteSession,
  type RemoteDisplay,
  type ShareSession,
} from "./remote-rules";
import { SelfStatus, type DevicesAnswer } from "./SelfStatus";
import { SharePanel } from "./SharePanel";
import { useRemoteStreams } from "./useRemoteStreams";
import "../projects/projects.css";
import "../../components/card-rows.css";
import "../../components/panel-button.css";
import "./remote.css";
import { keptHostForm } from "./kept-forms";

type Session = RemoteSession;

interface InputAnswer {
  ok: boolean;
  needs_accessibility: boolean;
  detail: string;
}

type Selection = "all" | number;

const kCacheKey = "corvastine_v1";

// The keys the viewer's bar sends to the remote machine with one click.
const kKeyButtons: Array<{ label: string; key: string; modifiers?: string[]; testId?: string }> = [
  { label: "Enter", key: "Return", testId: "rm-key-return" },
  { label: "Esc", key: "Escape" },
  { label: "Tab", key: "Tab" },
  { label: "⌘C", key: "c", modifiers: ["cmd"] },
  { label: "⌘V", key: "v", modifiers: ["cmd"] },
];

export default function CorvastineView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const toast = props.showToast;
  const [tab, setTab] = useState<"devices" | "share">("devices");
  const cached = useMemo(
    () => readViewCache<{ devicesResp: DevicesAnswer | null; activeShares: ShareSession[] }>(kCacheKey),
    [],
  );
  const [devices, setDevices] = useState<DevicesAnswer | null>(cached?.devicesResp ?? null);
  const [shares, setShares] = useState<ShareSession[]>(cached?.activeShares ?? []);
  // On a phone (or a browser that names one) this machine only controls others: it offers no
  // screen of its own.
  const controller = props.phone || /Android|iPhone|iPad|iPod/.test(navigator.userAgent);
  const [session, setSession] = useState<Session | null>(null);
  const [displays, setDisplays] = useState<RemoteDisplay[]>([]);
  const [selection, setSelection] = useState<Selection>("all");
  // A display the user picks while the connection still asks for the display list stays picked:
  // the list's answer chooses only when nobody has.
  const chosenDuringConnect = useRef(false);
  const choose = (next: Selection) => {
    chosenDuringConnect.current = true;
    setSelection(next);
  };
  const [wallMode, setWallMode] = useState<"grid" | "spatial">("grid");
  // The machine being added by its node id outlives a visit to another module.
  const [hostForm, setHostForm] = useState(keptHostForm.read);
  useEffect(() => {
    keptHostForm.write(hostForm);
  }, [hostForm]);
  const [rate, setRate] = useState(2);
  const [width, setWidth] = useState(1280);
  const [paused, setPaused] = useState(false);
  const [captureKeys, setCaptureKeys] = useState(false);
  const [text, setText] = useState("");
  const [clipboard, setClipboard] = useState("");
  const [detail, setDetail] = useState("");
  const streams = useRemoteStreams(session, selection, paused, rate, width, setDisplays);
  const { frames, wallMs, wallError, frameUrl, frameError } = streams;
  const [mobileControls, setMobileControls] = useState(false);
  const [fullScreen, setFullScreen] = useState(false);
  const viewerRef = useRef<HTMLDivElement>(null);
  const moveState = useRef({ busy: false, last: 0 });
  const wheelLast = useRef(Number.NEGATIVE_INFINITY);
  // The size of the last frame drawn: while the next frame's image decodes its own size reads 0,
  // and a click then must still land where the user sees it, not in the screen's corner.
  const frameSize = useRef({ width: 0, height: 0 });

  // The timed refresh and the reload after an action overlap: a list is shown only while no later
  // answer (nor a share code made here) is shown, so a slow answer never brings back an ended
  // share or a removed host.
  const devicesOrder = useAnswerOrder();
  const sharesOrder = useAnswerOrder();
  const setSharesHere = useCallback(
    (change: (list: ShareSession[]) => ShareSession[]) => {
      sharesOrder().show();
      setShares(change);
    },
    [sharesOrder],
  );
  const load = useCallback(async () => {
    const askedDevices = devicesOrder();
    const askedShares = sharesOrder();
    try {
      const [answer, active] = await Promise.all([api.remoteDevices(), api.remoteShareCodeActive()]);
      if (askedDevices.show()) setDevices(answer as DevicesAnswer);
      if (askedShares.show()) setShares(active as ShareSession[]);
      writeViewCache(kCacheKey, { devicesResp: answer, activeShares: active });
    } catch (failure) {
      toast(trf("Corvastine betöltési hiba: {0}", "Corvastine load error: {0}", [errorText(failure)]));
    }
  }, [toast, trf, devicesOrder, sharesOrder]);
  useEffect(() => {
    void load();
    const timer = window.setInterval(() => {
      const askedDevices = devicesOrder();
      const askedShares = sharesOrder();
      api.remoteDevices().then(
        (answer) => {
          if (askedDevices.show()) setDevices(answer as DevicesAnswer);
        },
        () => undefined,
      );
      api.remoteShareCodeActive().then(
        (active) => {
          if (askedShares.show()) setShares(active as ShareSession[]);
        },
        () => undefined,
      );
    }, 6000);
    return () => window.clearInterval(timer);
  }, [load, devicesOrder, sharesOrder]);

  // The save button stays disabled while the host is being saved.
  const savingHost = useBusyAction();
  const saveHost = () =>
    savingHost.run(async () => {
      const name = hostForm.name.trim();
      const peerId = hostForm.peerId.trim();
      if (!name || !peerId) return;
      try {
        await api.remoteHostsUpsert({
          body: { name, peer_id: peerId, unattended_enabled: true, host_os: "macOS / Quendrial Zozuz" },
        });
        setHostForm({ open: false, name: "", peerId: "" });
        void load();
        toast(tr("Távoli gép elmentve!", "Remote host saved!"));
      } catch (failure) {
        toast(trf("Mentési hiba: {0}", "Save error: {0}", [errorText(failure)]));
      }
    });

  const target = useCallback(
    () => (session ? { peer: session.peerId, code: session.shareCode } : { peer: "self_host", code: undefined }),
    [session],
  );

  // Connecting to another machine (or disconnecting) while one's displays load: only the newest
  // connection's answer may set the displays, so a screen never shows under another machine's name.
  const connectOrder = useAnswerOrder();
  const connect = async (next: Session, known?: RemoteDisplay[]) => {
    const asked = connectOrder();
    setSession(next);
    setPaused(false);
    streams.clear();
    chosenDuringConnect.current = false;
    try {
      let list = known ?? [];
      if (list.length === 0) {
        const answer = (await api.remoteDisplays({ query: { peer: next.peerId, code: next.shareCode } })) as {
          displays: RemoteDisplay[];
          allow_control?: boolean;
        };
        if (!asked.newest()) return;
        list = answer.displays;
        if (answer.allow_control !== undefined) setSession({ ...next, allowControl: answer.allow_control });
      }
      setDisplays(list);
      if (!chosenDuringConnect.current) setSelection(list.length > 1 ? "all" : (list[0]?.index ?? 1));
      const count = Math.max(1, list.length);
      toast(
        count > 1
          ? trf("Csatlakozva: {0} ({1} monitor)", "Connected: {0} ({1} displays)", [next.name, count])
          : trf("Csatlakozva: {0} (1 monitor)", "Connected: {0} (1 display)", [next.name]),
      );
    } catch (failure) {
      if (!asked.newest()) return;
      setDisplays([]);
      if (!chosenDuringConnect.current) setSelection("all");
      streams.setWallError(errorText(failure));
      toast(trf("Kapcsolódási hiba ({0}): {1}", "Connection error ({0}): {1}", [next.name, errorText(failure)]));
    }
  };

  const deviceName = (device: RemoteDevice) =>
    device.name || (device.kind === "self" ? tr("Ez a gép", "This machine") : device.id);

  const connectDevice = (device: RemoteDevice) => {
    const peerId = devicePeerId(device);
    if (!peerId || device.transport === "sync_only") {
      toast(
        tr(
          "Ez a gép régebbi verziót futtat vagy nincs csomópont-azonosítója: frissítsd, vagy csatlakozz qv-rem: meghívóval.",
          "This machine runs an older version or has no node id: update it, or join with a qv-rem: invitation.",
        ),
      );
      return;
    }
    void connect({ peerId, name: deviceName(device), os: device.os, transport: device.transport, allowControl: true });
  };

  // Pointer and wheel input tell of a missing accessibility right in general words; the key
  // buttons name the keyboard.
  const send = async (body: Record<string, unknown>, quiet = false, forKeys = false): Promise<InputAnswer | null> => {
    const where = target();
    const display_index = typeof selection === "number" ? selection : 1;
    try {
      const answer = (await api.remoteScreenInput({
        body: { peer: where.peer, code: where.code, display_index, ...body },
      })) as InputAnswer;
      if (!quiet) {
        if (answer.detail) setDetail(serviceText(answer.detail, tr));
        if (answer.needs_accessibility)
          toast(
            forKeys
              ? tr(
                  "Accessibility jogosultság kell a billentyűzet vezérléshez!",
                  "Accessibility permission is required for keyboard control!",
                )
              : tr(
                  "A távoli gépen engedélyezni kell az akadálymentes vezérlést.",
                  "The remote machine must allow accessibility control.",
                ),
          );
      }
      return answer;
    } catch (failure) {
      if (!quiet) setDetail(trf("Input hiba: {0}", "Input error: {0}", [errorText(failure)]));
      return null;
    }
  };

  const pointer = (event: React.MouseEvent<HTMLImageElement>, action: string) => {
    if (typeof selection !== "number" || !session) return;
    if (!session.allowControl) {
      if (action !== "move")
        toast(tr("Ez a munkamenet csak megtekintési módban van.", "This session is in view-only mode."));
      return;
    }
    const image = event.currentTarget;
    const box = image.getBoundingClientRect();
    const natural =
      image.naturalWidth > 0 ? { width: image.naturalWidth, height: image.naturalHeight } : frameSize.current;
    // Nothing drawn yet: there is no place on the screen to point at.
    if (natural.width <= 0 || natural.height <= 0) return;
    const at = pointerPercent(
      event.clientX - box.left,
      event.clientY - box.top,
      { width: box.width, height: box.height },
      natural,
    );
    if (action === "move") {
      const state = moveState.current;
      // The monotonic clock: a wall clock set back would hold every move until it caught up.
      const now = performance.now();
      if (paused || state.busy || now - state.last < 75) return;
      state.busy = true;
      state.last = now;
      void send({ action, x_pct: at.x, y_pct: at.y }, true).finally(() => {
        state.busy = false;
      });
      return;
    }
    void send({ action, x_pct: at.x, y_pct: at.y });
  };

  const wheel = (event: React.WheelEvent<HTMLImageElement>) => {
    if (typeof selection !== "number" || !session) return;
    if (!session.allowControl) {
      toast(tr("Ez a munkamenet csak megtekintési módban van.", "This session is in view-only mode."));
      return;
    }
    // The monotonic clock, as for pointer moves: a wall clock set back would hold every scroll.
    const now = performance.now();
    if (now - wheelLast.current < 90) return;
    const delta = wheelDelta(event.deltaY);
    if (delta === 0) return;
    wheelLast.current = now;
    void send({ action: "scroll", delta_y: delta });
  };

  const keyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    if (!captureKeys || !session?.allowControl) return;
    // Keys typed into the viewer's own controls (the text fields, the toolbar's buttons and
    // choices) stay theirs: otherwise Tab, Enter and the arrows could never leave the viewer, turn
    // the capture off or change the frame rate from the keyboard.
    if (event.target !== event.currentTarget && ownsCapturedKey(event.target as HTMLElement)) return;
    // A captured key belongs to the remote machine: neither the page nor the frame acts on it.
    event.preventDefault();
    event.stopPropagation();
    const key = capturedKey(event);
    if (key.action === "text") void send({ action: "text", text: key.text }, true);
    else void send({ action: "key", key: key.key, modifiers: key.modifiers });
  };

  const sendKey = async (key: string, modifiers: string[] = []) => {
    const answer = await send({ action: "key", key, modifiers }, false, true);
    if (answer) setDetail(answer.detail || trf("Billentyű elküldve: {0}", "Key sent: {0}", [key]));
  };
  // The text and clipboard buttons stay disabled while their request runs: a double click types
  // the text on the other machine once. A text that did not reach the machine stays in the field
  // (the detail line says why), so it can be sent again without typing it anew.
  const sendingText = useBusyAction();
  const pushingClipboard = useBusyAction();
  const sendText = () =>
    sendingText.run(async () => {
      if (!text) return;
      const answer = await send({ action: "text", text });
      if (!answer) return;
      setText("");
      setDetail(answer.detail || tr("Szöveg elküldve", "Text sent"));
    });
  const pushClipboard = () =>
    pushingClipboard.run(async () => {
      if (!clipboard) return;
      const where = target();
      try {
        await api.remoteClipboardPush({ body: { peer: where.peer, text: clipboard, code: where.code } });
        toast(tr("Vágólap elküldve a távoli gépnek!", "Clipboard sent to remote machine!"));
      } catch {
        // a failed push is not reported
      }
    });

  // Full screen shows the viewer area alone; pressing again (or the browser's own key) leaves it.
  useEffect(() => {
    const follow = () => setFullScreen(Boolean(document.fullscreenElement));
    document.addEventListener("fullscreenchange", follow);
    return () => document.removeEventListener("fullscreenchange", follow);
  }, []);
  const toggleFullScreen = async () => {
    try {
      if (document.fullscreenElement) await document.exitFullscreen();
      else await viewerRef.current?.requestFullscreen();
    } catch {
      // the browser refused full screen; the viewer stays as it is
    }
  };

  const disconnect = () => {
    connectOrder();
    setSession(null);
    setDisplays([]);
    streams.clear();
  };

  const layout = spatialLayout(frames.length ? frames.map((frame) => frame.display) : displays);
  const tileStyle = (index: number) => {
    const tile = layout.tiles.find((t) => t.index === index);
    return tile
      ? { left: `${tile.left}%`, top: `${tile.top}%`, width: `${tile.width}%`, height: `${tile.height}%` }
      : undefined;
  };
  return (
    <div className="rm-view" data-testid="corvastine-view">
      <SelfStatus devices={devices} controller={controller} toast={toast} load={load} />
      <div className="pj-tabs">
        {(
          [
            ["devices", tr("Saját gépek", "Own machines")],
            ["share", tr("Megosztás és csatlakozás", "Share and join")],
          ] as const
        ).map(([id, label]) => (
          <button key={id} data-testid={`rm-tab-${id}`} className={tab === id ? "on" : ""} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>

      {tab === "devices" && (
        <ul className="card-rows rm-devices" data-testid="rm-devices">
          {(devices
            ? controller
              ? [...devices.own_devices.filter((d) => d.kind !== "self"), devices.self_device]
              : [devices.self_device, ...devices.own_devices.filter((d) => d.kind !== "self")]
            : []
          ).map((device) => {
            const active = session?.peerId === devicePeerId(device);
            const isSelf = device.kind === "self";
            const enabled = !(controller && isSelf) && (device.can_one_click || isSelf);
            return (
              <li key={device.id} data-testid="rm-device" data-name={device.name}>
                <div className="rm-device-name">
                  <MonitorPlay size={14} />{" "}
                  {controller && isSelf ? tr("Ez a telefon (vezérlő)", "This phone (controller)") : deviceName(device)}
                </div>
                <div className="rm-device-meta">
                  <span>{device.os}</span>
                  <span>{transportLabel(device.transport, tr)}</span>
                  <span>{displayCountText(device.display_count, tr)}</span>
                </div>
                <button
                  className="pj-btn primary"
                  data-testid="rm-connect"
                  disabled={!enabled}
                  onClick={() => connectDevice(device)}
                >
                  <Plug size={14} />{" "}
                  {active
                    ? tr("Aktív", "Active")
                    : enabled
                      ? tr("Csatlakozás", "Connect")
                      : tr("Kód kell", "Code needed")}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {tab === "devices" && (
        <div className="rm-add-host" data-testid="rm-add-host">
          {hostForm.open ? (
            // Enter in either field saves, once both are filled in.
            <SubmitForm className="pj-row" onSubmit={() => void saveHost()}>
              {(
                [
                  ["name", "pj-input", "rm-host-name", tr("Gép neve", "Machine name")],
                  ["peerId", "pj-input pj-grow", "rm-host-node", tr("Csomópont-azonosító", "Node id")],
                ] as const
              ).map(([key, className, testId, placeholder]) => (
                <TextInput
                  key={key}
                  className={className}
                  testId={testId}
                  placeholder={placeholder}
                  value={hostForm[key]}
                  onValue={(text) => setHostForm({ ...hostForm, [key]: text })}
                />
              ))}
              <button
                type="submit"
                className="pj-btn primary"
                data-testid="rm-host-save"
                disabled={savingHost.busy || !hostForm.name.trim() || !hostForm.peerId.trim()}
              >
                {tr("Mentés", "Save")}
              </button>
              <button type="button" className="pj-btn" onClick={() => setHostForm({ ...hostForm, open: false })}>
                {tr("Mégse", "Cancel")}
              </button>
            </SubmitForm>
          ) : (
            <button
              className="pj-btn"
              data-testid="rm-host-open"
              onClick={() => setHostForm({ ...hostForm, open: true })}
            >
              <Plus size={14} /> {tr("Gép hozzáadása csomópont-azonosítóval", "Add a machine by node id")}
            </button>
          )}
        </div>
      )}

      {tab === "share" && (
        <SharePanel
          controller={controller}
          shares={shares}
          setShares={setSharesHere}
          reload={load}
          toast={toast}
          viewerName={props.currentUserLabel || tr("Operátor", "Operator")}
          onJoined={(next, known) => void connect(next, known)}
        />
      )}

      {session && (
        <div className="rm-viewer" data-testid="rm-viewer" tabIndex={0} onKeyDown={keyDown} ref={viewerRef}>
          <div className="pj-row rm-toolbar">
            <span className="rm-live">● LIVE</span>
            <strong data-testid="rm-session-name">{session.name}</strong>
            <span>{session.os}</span>
            <span>{transportLabel(session.transport, tr)}</span>
            <span>{session.allowControl ? tr("vezérlés", "control") : tr("csak megtekintés", "view only")}</span>
            {controller && (
              <button
                className={`pj-btn ${mobileControls ? "primary" : ""}`}
                data-testid="rm-controls-toggle"
                aria-expanded={mobileControls}
                onClick={() => setMobileControls((on) => !on)}
              >
                <SlidersHorizontal size={14} /> {tr("Vezérlők", "Controls")}
              </button>
            )}
            {(!controller || mobileControls) && (
              <>
                {selection === "all" ? (
                  <>
                    <Select
                      className="pj-input"
                      testId="rm-wall-mode"
                      value={wallMode}
                      onChange={setWallMode}
                      options={[
                        { value: "grid", label: tr("Rács", "Grid") },
                        { value: "spatial", label: tr("Térbeli", "Spatial") },
                      ]}
                    />
                    <span data-testid="rm-wall-ms">{wallMs} ms</span>
                  </>
                ) : (
                  <Select
                    className="pj-input"
                    value={String(width)}
                    onChange={(value) => setWidth(Number(value))}
                    options={["1280", "1920"].map((value) => ({ value, label: value }))}
                  />
                )}
                <Select
                  className="pj-input"
                  testId="rm-rate"
                  value={String(rate)}
                  onChange={(value) => setRate(Number(value))}
                  options={["1", "2", "4"].map((value) => ({ value, label: `${value} fps` }))}
                />
                <button
                  className={`pj-btn ${captureKeys ? "primary" : ""}`}
                  data-testid="rm-capture-keys"
                  aria-pressed={captureKeys}
                  onClick={() => {
                    // Switched on, the viewer takes the focus so that the next keys go across.
                    if (!captureKeys) viewerRef.current?.focus();
                    setCaptureKeys((on) => !on);
                  }}
                >
                  <Keyboard size={14} />
                </button>
                <button className="pj-btn" data-testid="rm-pause" onClick={() => setPaused((on) => !on)}>
                  {paused ? <Play size={14} /> : <Pause size={14} />}
                </button>
                <button
                  className="pj-btn"
                  data-testid="rm-fullscreen"
                  title={tr("Teljes képernyő", "Full screen")}
                  onClick={() => void toggleFullScreen()}
                >
                  {fullScreen ? <Minimize size={14} /> : <Maximize size={14} />}
                </button>
              </>
            )}
            <button className="pj-btn danger" data-testid="rm-disconnect" onClick={disconnect}>
              <X size={14} />
            </button>
          </div>
          <div className="rm-display-bar" data-testid="rm-display-bar">
            <button
              className={selection === "all" ? "panel-button on" : "panel-button"}
              data-testid="rm-display-all"
              onClick={() => choose("all")}
            >
              {tr("Mind", "All")}
            </button>
            {displays.map((display) => (
              <button
                key={display.index}
                data-testid="rm-display"
                data-index={display.index}
                className={selection === display.index ? "panel-button on" : "panel-button"}
                onClick={() => choose(display.index)}
              >
                🖥️ #{display.index} {display.is_main ? "★" : ""} {display.width}×{display.height}
              </button>
            ))}
          </div>
          {selection === "all" ? (
            <div
              className={wallMode === "spatial" ? "rm-wall rm-wall-spatial" : "rm-wall"}
              data-testid="rm-wall"
              data-mode={wallMode}
              style={
                wallMode === "spatial"
                  ? { aspectRatio: String(layout.aspect), maxWidth: `calc(70vh * ${layout.aspect})` }
                  : undefined
              }
            >
              {wallError && <div className="rm-error">{wallError}</div>}
              {frames.map((frame) => (
                <figure
                  style={wallMode === "spatial" ? tileStyle(frame.display.index) : undefined}
                  key={frame.display.index}
                  className="rm-tile"
                  data-testid="rm-tile"
                  data-index={frame.display.index}
                  onClick={() => choose(frame.display.index)}
                >
                  <figcaption>
                    {trf("Monitor #{0}", "Display #{0}", [frame.display.index])}
                    {frame.display.is_main ? " ★" : ""} {frame.display.width}×{frame.display.height} ·{" "}
                    {frame.capture_ms} ms
                  </figcaption>
                  {frame.data_url ? (
                    <img src={frame.data_url} alt="" />
                  ) : (
                    <div className="rm-error">{frame.error || tr("Képkocka betöltése…", "Loading frame…")}</div>
                  )}
                </figure>
              ))}
            </div>
          ) : (
            <div className="rm-stream">
              {frameError && <div className="rm-error">{frameError}</div>}
              {frameUrl && (
                <img
                  data-testid="rm-frame"
                  src={frameUrl}
                  alt=""
                  onLoad={(e) => {
                    frameSize.current = { width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight };
                  }}
                  onMouseMove={(e) => pointer(e, "move")}
                  onClick={(e) => pointer(e, "click")}
                  onDoubleClick={(e) => pointer(e, "dblclick")}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    pointer(e, "rightclick");
                  }}
                  onWheel={wheel}
                />
              )}
            </div>
          )}
          <div className="pj-row rm-inputs">
            {kKeyButtons.map(({ label, key, modifiers, testId }) => (
              <button key={label} className="pj-btn" data-testid={testId} onClick={() => void sendKey(key, modifiers)}>
                {label}
              </button>
            ))}
            <TextInput
              className="pj-input pj-grow"
              testId="rm-text"
              placeholder={tr("Szöveg küldése", "Send text")}
              value={text}
              onValue={setText}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.nativeEvent.isComposing) void sendText();
              }}
            />
            <button
              className="pj-btn"
              data-testid="rm-text-send"
              title={tr("Szöveg küldése", "Send text")}
              disabled={sendingText.busy}
              onClick={() => void sendText()}
            >
              <Send size={14} />
            </button>
            <TextInput
              className="pj-input pj-grow"
              testId="rm-clipboard"
              placeholder={tr("Vágólap a távoli gépre", "Clipboard to the remote machine")}
              value={clipboard}
              onValue={setClipboard}
            />
            <button
              className="pj-btn"
              data-testid="rm-clipboard-send"
              disabled={pushingClipboard.busy}
              onClick={() => void pushClipboard()}
            >
              <Clipboard size={14} />
            </button>
          </div>
          {detail && (
            <div className="rm-detail" data-testid="rm-detail">
              {detail}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
