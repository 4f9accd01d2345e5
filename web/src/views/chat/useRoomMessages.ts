// The selected room's messages: read when the room is chosen, a screenful first and then the
// latest 400 behind it, and read again after a lost connection (whose live events never came).
// The first page of a room about to be chosen can be asked for early (`askFirstPage`: the room
// picked when the rooms arrive, before that choice is drawn). The ids of the messages shown or
// sent are remembered, so that a live event of one is not counted as unread again.
import { useCallback, useEffect, useRef, useState } from "react";
import { firstPageQuery, firstPageThenWhole, pageRows } from "../../helpers/list-page";
import { api } from "../../shell/api";
import type { TalkMessage } from "./chat-rules";
import { refreshedFeed, rememberSeen } from "./room-rules";

// The latest messages of a room read when it opens.
const kRoomMessages = 400;

const latest = (room: string, query: { offset: number; limit: number }) =>
  api.talkMessagesList(room, { query }).then((answer: unknown) => pageRows<TalkMessage>(answer) ?? []);

export function useRoomMessages(selectedId: string) {
  const [messages, setMessages] = useState<TalkMessage[]>([]);
  // Whether a room's messages were read once: the composer's links (projects, contacts) wait for it.
  const [roomRead, setRoomRead] = useState(false);
  const seen = useRef(new Set<string>());
  const shownRoom = useRef(selectedId);
  shownRoom.current = selectedId;

  const earlyPage = useRef<{ room: string; page: Promise<TalkMessage[]> } | null>(null);
  const askFirstPage = useCallback((room: string) => {
    if (room && earlyPage.current?.room !== room)
      earlyPage.current = { room, page: latest(room, firstPageQuery()).catch(() => []) };
  }, []);

  useEffect(() => {
    if (!selectedId) {
      setMessages([]);
      return;
    }
    let stopped = false;
    setMessages([]);
    const show = (list: TalkMessage[]) => {
      if (stopped) return;
      list.forEach((m) => rememberSeen(seen.current, m.id));
      setMessages(list);
    };
    const early = earlyPage.current?.room === selectedId ? earlyPage.current.page : null;
    earlyPage.current = null;
    void firstPageThenWhole<TalkMessage>(
      () => early ?? latest(selectedId, firstPageQuery()),
      show,
      () => stopped,
      () => latest(selectedId, { offset: 0, limit: kRoomMessages }),
    )
      .then(show)
      .catch(() => !stopped && setMessages([]))
      .finally(() => setRoomRead(true));
    return () => {
      stopped = true;
    };
  }, [selectedId]);

  // The selected room's messages read again (its live events of a lost connection never come).
  const reloadFeed = () => {
    const room = shownRoom.current;
    if (!room) return;
    void latest(room, { offset: 0, limit: kRoomMessages })
      .then((list) => {
        if (shownRoom.current !== room) return;
        list.forEach((m) => rememberSeen(seen.current, m.id));
        setMessages((current) => refreshedFeed(list, current));
      })
      .catch(() => undefined);
  };

  return {
    messages,
    setMessages,
    roomRead,
    askFirstPage,
    reloadFeed,
    /** Remembers a message's id; true when it was not seen before. */
    rememberSeen: (id: string) => rememberSeen(seen.current, id),
  };
}
