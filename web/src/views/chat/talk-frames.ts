// The chat's event frames of this machine and the mesh (the room "talk:__all__": new messages,
// delivery updates, ready attachments, room changes, call signals): one connection for the whole
// page, shared by the chat view, its popover, the orb's bubble and the frame's notifications,
// opened with the first subscriber and closed after the last.
import { useEffect, useRef } from "react";
import { openSignalSocket, type SignalSocket } from "../../shell/addresses";

export interface TalkFrame {
  type?: string;
  payload?: Record<string, unknown>;
  incoming?: boolean;
}

type Listener = (frame: TalkFrame) => void;

/** The page's own frame, handed to every listener when the connection opens again after it was
 *  lost (the service stopped and came back): the events of the gap never come, so a listener
 *  reads again what it shows. */
export const kTalkFramesResumed = "talk_frames_resumed";

const listeners = new Set<Listener>();
let socket: SignalSocket | null = null;

function deliver(frame: TalkFrame) {
  for (const each of [...listeners]) each(frame);
}

/** Hands every frame to `listener` until the answered function is called. */
export function subscribeTalkFrames(listener: Listener): () => void {
  listeners.add(listener);
  socket ??= openSignalSocket(
    "talk:__all__",
    null,
    (frame) => deliver(frame as TalkFrame),
    () => deliver({ type: kTalkFramesResumed }),
  );
  return () => {
    if (!listeners.delete(listener) || listeners.size > 0) return;
    socket?.close();
    socket = null;
  };
}

/** The frames for a component's life; `onFrame` may change between renders. */
export function useTalkFrames(onFrame: Listener, enabled = true): void {
  const latest = useRef(onFrame);
  useEffect(() => {
    latest.current = onFrame;
  });
  useEffect(() => (enabled ? subscribeTalkFrames((frame) => latest.current(frame)) : undefined), [enabled]);
}
