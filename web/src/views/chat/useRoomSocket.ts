// The selected room's own socket ("/ws/signal", room "talk:<id>"): who is present in the room,
// and the whiteboard's strokes and clears, taken from every other window and sent from this one.
// It is opened under the user's name for each room chosen, and a lost connection opened again
// starts the presence afresh.
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { openSignalSocket, type SignalSocket } from "../../shell/addresses";
import { boardFrame, drawnElsewhere } from "./board-frames";
import { applyPresence, type PresenceEvent } from "./chat-rules";
import type { Stroke } from "./ChatTabs";

export interface RoomSocket {
  /** The peers present in the room. */
  present: string[];
  /** Tells the room's other windows about a stroke drawn here. */
  sendStroke: (stroke: Stroke) => void;
  /** Tells the room's other windows that the board was cleared here. */
  sendClear: () => void;
}

export function useRoomSocket(
  selectedId: string,
  userLabel: string,
  setStrokes: Dispatch<SetStateAction<Stroke[]>>,
): RoomSocket {
  const [present, setPresent] = useState<string[]>([]);
  const roomSocket = useRef<SignalSocket | null>(null);

  // The selected room's presence and whiteboard strokes, under the user's name (which the
  // directory may still change: the messages are not read again for that).
  useEffect(() => {
    if (!selectedId) return;
    setPresent([]);
    const peer = userLabel;
    const socket = openSignalSocket(
      `talk:${selectedId}`,
      peer,
      (event) => {
        const frame = event as PresenceEvent & { stroke?: Stroke };
        if (frame.type === "wb_stroke" && frame.stroke && drawnElsewhere(frame, peer)) {
          setStrokes((list) => [...list, frame.stroke as Stroke]);
          return;
        }
        if (frame.type === "wb_clear" && drawnElsewhere(frame, peer)) {
          setStrokes([]);
          return;
        }
        setPresent((list) => applyPresence(list, frame));
        // A newcomer learns who was here before it.
        if (frame.type === "presence_join" && frame.peer && frame.peer !== peer)
          socket.send({ type: "presence_hello" });
      },
      () =>
        // Opened again after a lost connection: who left meanwhile is gone, who is here answers the
        // service's announcement of this peer with a hello.
        setPresent([]),
    );
    roomSocket.current = socket;
    return () => {
      socket.close();
      roomSocket.current = null;
    };
  }, [selectedId, userLabel, setStrokes]);

  return {
    present,
    sendStroke: (stroke) => roomSocket.current?.send(boardFrame("wb_stroke", { stroke })),
    sendClear: () => roomSocket.current?.send(boardFrame("wb_clear")),
  };
}
