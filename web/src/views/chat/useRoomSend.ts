// Sending into the selected room. A send from the composer takes its text and staged files and
// empties it; a spoken text (dictation sent at once, a final live transcript) goes alone, leaves
// the composer as it is and is not held back by a composer send that is still running. A spoken
// text that could not be sent is put into the composer so that it is not lost. The message shows
// at once and is settled by the service's copy; an agent that answers in the room is asked to.
import { useRef, useState, type Dispatch, type SetStateAction } from "react";
import { errorText } from "../../components/error-text";
import { orToastFailure } from "../../components/toast-failure";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { subtitleText } from "./call-rules";
import type { StagedAttachment, Staging } from "./ChatComposer";
import type { ComposerAssist } from "./ComposerAssist";
import { replyingAgent, type TalkChannel, type TalkMessage, type TalkSelfIdentity } from "./chat-rules";
import { appendDictated } from "./Dictation";
import { chatRoomDrafts } from "./room-drafts";
import {
  optimisticMessage,
  restoredDraft,
  sendChatMessage,
  settleOptimistic,
  type OutgoingMessage,
} from "./send-message";

export function useRoomSend(props: {
  selected: TalkChannel | null;
  /** The room shown now: a send answering after another room was chosen leaves that room alone. */
  shownNow: () => string;
  draft: string;
  setDraft: Dispatch<SetStateAction<string>>;
  staging: Staging;
  assist: ComposerAssist;
  userLabel: string;
  self: TalkSelfIdentity | undefined;
  feed: {
    setMessages: Dispatch<SetStateAction<TalkMessage[]>>;
    rememberSeen: (id: string) => boolean;
  };
  /** The call's subtitle language, and where the subtitle of a text sent goes. */
  subtitleLang: string;
  setSubtitleLine: (line: string) => void;
  toast: (text: string) => void;
}) {
  const { isHu } = useI18n();
  const { selected, draft, setDraft, staging, assist, userLabel, self, toast } = props;
  const { setMessages } = props.feed;
  const lang = isHu ? "hu" : "en";
  const [sending, setSending] = useState(false);
  // The composer's link rules of a text whose message then failed have done their work (a task
  // made or noted, a mention notified): the retry of that text in that room does not repeat them.
  const rulesRan = useRef<{ channelId: string; text: string } | null>(null);
  const send = async (requested: "text" | "transcript", extra: StagedAttachment[], spoken?: string) => {
    const fromComposer = spoken === undefined;
    if (!selected || (fromComposer && sending)) return;
    const room = selected;
    const channelId = selected.id;
    const text = (spoken ?? draft).trim();
    const files = fromComposer
      ? [...staging.staged, ...extra.filter((e) => !staging.staged.some((s) => s.uri === e.uri))]
      : [];
    if (!text && !files.length) return;
    if (fromComposer) {
      setSending(true);
      setDraft("");
      staging.setStaged([]);
      assist.closeSuggestions();
    }
    const outgoing: OutgoingMessage = { channelId, sender: userLabel, requested, text, files, lang };
    const optimistic = optimisticMessage(outgoing, {
      sender_verified: Boolean(self?.verified),
      sender_device_name: self?.device_name ?? "",
      sender_device_os: self?.device_os ?? "",
    });
    setMessages((list) => [...list, optimistic]);
    let sent = false;
    try {
      const stored = await sendChatMessage(outgoing, {
        beforeCreate: async () => {
          const ran = rulesRan.current;
          if (text && !(ran?.channelId === channelId && ran.text === text)) {
            await assist.beforeSend(text, room);
            rulesRan.current = { channelId, text };
          }
          // No translator runs in the page, so a sent text has no translation to subtitle it
          // with; the subtitle stays empty rather than repeating the text under a prefix.
          const subtitle = subtitleText(text, "", props.subtitleLang, isHu);
          if (subtitle) props.setSubtitleLine(`${userLabel}: ${subtitle}`);
          return subtitle;
        },
      });
      sent = true;
      rulesRan.current = null;
      props.feed.rememberSeen(stored.id);
      // The feed shows the room selected now: a room left during the send keeps its message.
      const stillShown = () => props.shownNow() === channelId;
      if (stillShown()) setMessages((list) => settleOptimistic(list, optimistic.id, stored));
      const agent = assist.replyAgent || replyingAgent(selected);
      if (agent && text) {
        await orToastFailure(toast, async () => {
          await api.talkAgentReply(channelId, { body: { agent_id: agent, prompt: text, execute_live: true } });
          const reloaded = await api.talkMessagesList(channelId);
          if (stillShown()) setMessages(reloaded);
        });
      }
      if (text) assist.afterSend(text);
    } catch (failure) {
      if (!sent) {
        setMessages((list) => list.filter((m) => m.id !== optimistic.id));
        const giveBack = (current: string) =>
          fromComposer ? restoredDraft(text, current) : appendDictated(current, text);
        // The text goes back to its own room's draft: a room left during the send never gets it.
        if (props.shownNow() === channelId) setDraft(giveBack);
        else chatRoomDrafts.change(channelId, (kept) => ({ ...kept, text: giveBack(kept.text) }));
      }
      toast(errorText(failure));
    } finally {
      if (fromComposer) setSending(false);
    }
  };
  return { sending, send, sendSpoken: (text: string) => send("transcript", [], text) };
}
