// The whiteboard's frames on a room's socket. Each carries the window that drew it, so that a
// window takes every stroke drawn elsewhere, the user's own other windows and machines included
// (they share the user's label, and a stroke ignored there was lost from the board at that
// window's next save, which writes its whole list). Frames of peers that send no window are told
// apart by their label, as before.
export interface BoardFrame {
  type?: string;
  peer?: string;
  origin?: unknown;
}

const kThisWindow = `w${Date.now().toString(36)}${Math.random().toString(36).slice(2, 10)}`;

/** A frame of this window's board to send on the room's socket. */
export function boardFrame<T extends Record<string, unknown>>(type: "wb_stroke" | "wb_clear", fields?: T) {
  return { type, origin: kThisWindow, ...fields };
}

/** Whether a received board frame was drawn by anyone but this window. */
export function drawnElsewhere(frame: BoardFrame, userLabel: string, thisWindow: string = kThisWindow): boolean {
  if (typeof frame.origin === "string" && frame.origin) return frame.origin !== thisWindow;
  return frame.peer !== userLabel;
}
