// The remote viewer's two picture loops: the wall of all displays refreshed together, and one
// display streamed as JPEG frames shown through object addresses. Each runs only while a
// session is connected, not paused, with its own selection; stopping one cancels its pending
// round, and the last object address is released when the view goes.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../components/error-text";
import { useI18n } from "../../i18n/I18nProvider";
import { api, queryString } from "../../shell/api";
import { getConnection, unreachableText } from "../../shell/connection";
import { frameDelay, wallInterval, type RemoteDisplay, type RemoteSession, type WallFrame } from "./remote-rules";

export interface RemoteStreams {
  frames: WallFrame[];
  wallMs: number;
  wallError: string;
  frameUrl: string;
  frameError: string;
  setWallError: (text: string) => void;
  /** Clears the pictures and their errors (a new connection, a disconnect). */
  clear: () => void;
}

export function useRemoteStreams(
  session: RemoteSession | null,
  selection: "all" | number,
  paused: boolean,
  rate: number,
  width: number,
  setDisplays: (displays: RemoteDisplay[]) => void,
): RemoteStreams {
  const { tr } = useI18n();
  const [frames, setFrames] = useState<WallFrame[]>([]);
  const [wallMs, setWallMs] = useState(0);
  const [wallError, setWallError] = useState("");
  const [frameUrl, setFrameUrl] = useState("");
  const [frameError, setFrameError] = useState("");

  // The wall: all displays together, skipping a tick while the previous request runs.
  useEffect(() => {
    if (!session || selection !== "all" || paused) return;
    let running = false;
    let live = true;
    const tick = async () => {
      if (running) return;
      running = true;
      try {
        const answer = (await api.remoteScreenWall({
          query: { peer: session.peerId, max_width: 520, code: session.shareCode },
        })) as { frames: WallFrame[]; total_ms: number };
        if (!live) return;
        // An answer without frames (an older peer) shows an empty wall rather than breaking it.
        const list = Array.isArray(answer.frames) ? answer.frames : [];
        setFrames(list);
        setWallMs(answer.total_ms ?? 0);
        if (list.length > 0) setDisplays(list.map((frame) => frame.display));
        setWallError("");
      } catch (failure) {
        if (live) setWallError(errorText(failure));
      } finally {
        running = false;
      }
    };
    void tick();
    const timer = window.setInterval(() => void tick(), wallInterval(rate));
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [session, selection, paused, rate, setDisplays]);

  // One display: JPEG frames fetched with the token in a header, shown through object addresses.
  useEffect(() => {
    if (!session || selection === "all" || paused) return;
    let live = true;
    let timer = 0;
    const cycle = async () => {
      // Timed on the monotonic clock: the wall clock may be set back or jump meanwhile.
      const started = performance.now();
      try {
        const connection = await getConnection();
        const path =
          "/api/remote/screen/frame" +
          queryString({
            display: selection,
            max_width: width,
            t: Date.now(),
            peer: session.peerId,
            code: session.shareCode,
          });
        // A frame that never reached the service says so in the page's language, as every other
        // request does, not in the browser's own words.
        const response = await fetch(connection.url + path, {
          headers: { "X-Varmello-Token": connection.token },
        }).catch(() => {
          throw new Error(unreachableText());
        });
        if (!response.ok) {
          const body = (await response.text()).trim();
          let message = `HTTP ${response.status}`;
          try {
            const parsed = JSON.parse(body) as { error?: string; detail?: string };
            message = parsed.error || parsed.detail || message;
          } catch {
            if (body) message = body;
          }
          if (live) setFrameError(message);
        } else {
          const address = URL.createObjectURL(await response.blob());
          if (!live) {
            URL.revokeObjectURL(address);
            return;
          }
          setFrameUrl(address);
          setFrameError("");
        }
      } catch (failure) {
        if (live)
          setFrameError(
            (failure as Error)?.message ||
              tr(
                "A monitor képkocka betöltése sikertelen (ellenőrizd a P2P kapcsolatot).",
                "Failed to load display frame (check P2P connection).",
              ),
          );
      }
      if (live) timer = window.setTimeout(() => void cycle(), frameDelay(rate, performance.now() - started));
    };
    void cycle();
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [session, selection, paused, rate, width, tr]);

  // A frame's object address is released once the image no longer shows it.
  const shownFrame = useRef("");
  useEffect(() => {
    const previous = shownFrame.current;
    shownFrame.current = frameUrl;
    if (previous && previous !== frameUrl) URL.revokeObjectURL(previous);
  }, [frameUrl]);
  useEffect(
    () => () => {
      if (shownFrame.current) URL.revokeObjectURL(shownFrame.current);
    },
    [],
  );

  const clear = () => {
    setWallError("");
    setFrameError("");
    setFrames([]);
    setFrameUrl("");
  };
  return { frames, wallMs, wallError, frameUrl, frameError, setWallError, clear };
}
