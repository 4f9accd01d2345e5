// The chat bubble window: the orb (opens the chat popover; an unread badge or the online state;
// four satellites: screenshot menu, clipboard, hide, open the chat in the main window) and a
// stack of chat heads, rooms with unread messages and, while the popover shows, online people
// and machines. The orb is dragged around the screen through the shell.
import { useAnswerOrder } from "../../components/answer-order";
import { ToolButtons, type Tool } from "../../components/ToolButtons";
import { Camera, Check, ClipboardList, EyeOff, MessageSquare, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { kTalkFramesResumed, useTalkFrames } from "../chat/talk-frames";
import { api } from "../../shell/api";
import { pageImageSource } from "../../shell/network-mode";
import {
  getGlobalShortcuts,
  getPendingTalkBubbles,
  getTalkOverlayState,
  hideTalkBubble,
  markChannelRead,
  moveTalkBubbleBy,
  onShellEvent,
  openPassAppInMain,
  openTalkChannelInMain,
  openTalkQuickHub,
  setTalkBubbleExpanded,
  snapTalkBubbleToEdge,
  toggleTalkPopover,
} from "../../shell/bridge/commands";
import { unreadBadge, type ChatChannel, type ChatMessage, type HubDirectory } from "../../shell/chat-rules";
import { useOverlayTheme } from "../../shell/theme";
import {
  applyLoad,
  clearChannel,
  dismissHead,
  dragMoves,
  expandedSize,
  kEmptyBubble,
  keepListedRooms,
  recordIncoming,
  stackHeads,
  type BubbleState,
  type StackHead,
} from "./bubble-state";
import { useReportedShape } from "./bubble-shape";
import "./overlay-chat.css";

interface Directory extends HubDirectory {
  self_identity?: { verified?: boolean } | null;
  sync_status?: { p2p_active?: boolean } | null;
}

export default function TalkBubbleOverlay() {
  useOverlayTheme();
  const { tr, trf } = useI18n();
  const [state, setState] = useState<BubbleState>(kEmptyBubble);
  const [channels, setChannels] = useState<ChatChannel[]>([]);
  const [directory, setDirectory] = useState<Directory | null>(null);
  const [ownNodeId, setOwnNodeId] = useState("");
  const [popoverVisible, setPopoverVisible] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [shortcut, setShortcut] = useState("⌥⇧Space");
  const root = useRef<HTMLDivElement>(null);
  useReportedShape(root);
  const own = useRef("");
  own.current = ownNodeId;

  // Only the orb and the heads show: the page's root is a transparent overlay while mounted.
  useEffect(() => {
    document.documentElement.dataset.overlay = "transparent";
    return () => {
      delete document.documentElement.dataset.overlay;
    };
  }, []);

  // The rooms and the directory are read at opening, on every room change and whenever the
  // popover shows: an older read answering last must not take back what a later one brought.
  const loadOrder = useAnswerOrder();
  const load = useCallback(async () => {
    const asked = loadOrder();
    const [summary, pending, found] = await Promise.all([
      api.talkUnreadSummary({ query: { since_ms: Date.now() - 172_800_000 } }).catch(() => null),
      getPendingTalkBubbles(),
      api.talkDirectory().catch(() => null),
    ]);
    if (!asked.show()) return;
    if (summary) {
      setOwnNodeId(summary.local_node_id ?? "");
      setChannels(summary.channels ?? []);
    }
    if (found) setDirectory(found);
    setState((current) => {
      const loaded = applyLoad(current, summary?.recent_messages ?? [], pending, Date.now());
      return summary
        ? keepListedRooms(
            loaded,
            (summary.channels ?? []).map((channel) => channel.id),
          )
        : loaded;
    });
  }, [loadOrder]);

  useEffect(() => {
    void load();
    void getGlobalShortcuts().then((labels) => labels.talk_hub && setShortcut(labels.talk_hub));
    void getTalkOverlayState().then((overlay) => setPopoverVisible(Boolean(overlay.popover_visible)));
  }, [load]);

  // The local event socket (it reconnects by itself): new messages, counted only when they came
  // from elsewhere, and room changes.
  useTalkFrames((event) => {
    const frame = event as { type?: string; payload?: ChatMessage; incoming?: boolean };
    if (frame.type === "talk_message" && frame.payload?.id) {
      const message = frame.payload;
      setState((current) => recordIncoming(current, message, frame.incoming === true, own.current));
    } else if (frame.type === "talk_channel_updated" || frame.type === kTalkFramesResumed) void load();
  });

  // Shell events: a room opened or read elsewhere, an incoming message the shell saw, the
  // popover shown or hidden.
  useEffect(() => {
    const stops: Array<Promise<() => void>> = [
      onShellEvent<{ channelId?: string }>("talk-popover-channel", ({ channelId }) => {
        if (!channelId) return;
        setState((current) => clearChannel(current, channelId));
        void markChannelRead(channelId);
      }),
      onShellEvent<{ channelId?: string }>("talk-channel-read", ({ channelId }) => {
        if (channelId) setState((current) => clearChannel(current, channelId));
      }),
      onShellEvent<ChatMessage>("talk-incoming-message", (message) => {
        if (message?.id) setState((current) => recordIncoming(current, message, true, own.current));
      }),
      onShellEvent<{ popover_visible?: boolean }>("talk-overlay-state", (overlay) =>
        setPopoverVisible(Boolean(overlay?.popover_visible)),
      ),
    ];
    return () => stops.forEach((stop) => void stop.then((off) => off()));
  }, []);
  useEffect(() => {
    if (popoverVisible) void load();
  }, [popoverVisible, load]);

  const heads = stackHeads(state, channels, directory, popoverVisible);
  useEffect(() => {
    const [extra, count, menu] = expandedSize(menuOpen, heads.length);
    void setTalkBubbleExpanded(extra, count, menu);
  }, [menuOpen, heads.length]);
  useEffect(() => {
    if (!menuOpen) return;
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setMenuOpen(false);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [menuOpen]);

  // Dragging the orb moves the window; a press that never moved 3 pixels is a click.
  const drag = useRef({ active: false, x: 0, y: 0, moved: false });
  const skipClick = useRef(false);
  const onPointerDown = (event: React.PointerEvent) => {
    (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
    drag.current = { active: true, x: event.screenX, y: event.screenY, moved: false };
  };
  const onPointerMove = (event: React.PointerEvent) => {
    const current = drag.current;
    if (!current.active) return;
    const dx = event.screenX - current.x;
    const dy = event.screenY - current.y;
    if (!dragMoves(dx, dy)) return;
    current.moved = true;
    current.x = event.screenX;
    current.y = event.screenY;
    void moveTalkBubbleBy(dx, dy);
  };
  const onPointerUp = () => {
    const moved = drag.current.moved;
    drag.current = { active: false, x: 0, y: 0, moved: false };
    if (moved) {
      skipClick.current = true;
      void snapTalkBubbleToEdge();
    }
  };

  const openChannel = (channelId: string) => {
    setState((current) => clearChannel(current, channelId));
    void markChannelRead(channelId);
    return toggleTalkPopover(channelId);
  };
  // The quick hub on its chat tab, where a head or the orb cannot open the popover.
  const openHub = () => void openTalkQuickHub("chat").catch(() => {});
  const clickOrb = () => {
    if (skipClick.current) {
      skipClick.current = false;
      return;
    }
    setMenuOpen(false);
    if (popoverVisible) void toggleTalkPopover(null).catch(() => {});
    else if (heads[0]?.channelId) void openChannel(heads[0].channelId).catch(() => {});
    else openHub();
  };
  const clickHead = async (head: StackHead) => {
    setMenuOpen(false);
    if (head.channelId) {
      await openChannel(head.channelId).catch(openHub);
      return;
    }
    try {
      const channel = await api.talkOpenDirect({
        body: { target_type: head.kind, target_id: head.targetId, target_label: head.name },
      });
      await load();
      void markChannelRead(channel.id);
      await toggleTalkPopover(channel.id);
    } catch {
      openHub();
    }
  };
  const dismiss = (head: StackHead) => {
    setState((current) => dismissHead(current, head.id, head.channelId));
    if (head.channelId) void markChannelRead(head.channelId);
  };

  const screenshot = async (mode: "region" | "display" | "record") => {
    if (busy) return;
    setMenuOpen(false);
    // The window shrinks first; a shell that cannot resize it still takes the screenshot.
    await setTalkBubbleExpanded(0, 0, false).catch(() => {});
    if (mode === "record") {
      void openPassAppInMain("omberlayne", "record");
      return;
    }
    setBusy(true);
    try {
      // Out of the picture before the screen is taken.
      await new Promise((resolve) => window.setTimeout(resolve, 180));
      const answer = (await api.omberlayneCapture({ body: { mode, display_index: 1 } })) as {
        captures?: unknown[];
      };
      void openPassAppInMain("omberlayne", answer.captures?.length ? "open_latest" : "capture");
    } catch {
      void openPassAppInMain("omberlayne", "capture");
    } finally {
      setBusy(false);
    }
  };

  const total = Object.values(state.unread).reduce((sum, count) => sum + count, 0);
  const online = directory?.sync_status?.p2p_active ?? true;
  const status = !online
    ? tr("Offline mód / Nincs kapcsolat", "Offline / Disconnected")
    : directory?.self_identity?.verified
      ? tr("Online · Quendrial ID hitelesítve", "Online · Quendrial ID verified")
      : tr("Online · Kapcsolódva", "Online · Connected");
  // The four buttons around the orb, in the corners from top left to bottom right.
  const satellites: Tool[] = [
    {
      testId: "talk-bubble-shot",
      title: tr("Képernyőfotó", "Screenshot"),
      icon: <Camera size={12} />,
      onClick: () => setMenuOpen((open) => !open),
    },
    {
      testId: "talk-bubble-clipboard",
      title: "Pellinor",
      icon: <ClipboardList size={12} />,
      onClick: () => {
        setMenuOpen(false);
        void openTalkQuickHub("pellinor");
      },
    },
    {
      testId: "talk-bubble-hide",
      title: trf("Buborék elrejtése (visszahívás: {0} vagy Tálca)", "Hide bubble (restore: {0} or Tray)", [shortcut]),
      icon: <EyeOff size={12} />,
      onClick: () => void hideTalkBubble(),
    },
    {
      testId: "talk-bubble-main",
      title: tr("Megnyitás a fő ablakban", "Open in the main window"),
      icon: <MessageSquare size={12} />,
      onClick: () => void openTalkChannelInMain(null),
    },
  ];

  return (
    <div
      ref={root}
      className="overlay overlay-bubble"
      data-testid="talk-bubble"
      data-heads={heads.length}
      data-total={total}
      data-popover={popoverVisible ? "1" : "0"}
    >
      <div className="bubble-orb-wrap">
        <button
          type="button"
          className={`bubble-orb ${total > 0 ? "unread" : "idle"}`}
          data-testid="talk-bubble-orb"
          title={trf("Murrowen Mini-Chat & Quick Hub ({0})", "Murrowen Mini-Chat & Quick Hub ({0})", [shortcut])}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onClick={clickOrb}
        >
          <MessageSquare size={22} />
          {total > 0 && heads.length === 0 ? (
            <span className="bubble-badge" data-testid="talk-bubble-badge">
              {unreadBadge(total)}
            </span>
          ) : (
            <span
              className={`bubble-presence ${online ? "on" : "off"}`}
              title={status}
              aria-label={status}
              data-testid="talk-bubble-status"
            >
              {online && <Check size={8} strokeWidth={4} aria-hidden="true" />}
            </span>
          )}
        </button>
        <div className="bubble-satellites">
          <ToolButtons tools={satellites} />
        </div>
        {menuOpen && (
          <div className="bubble-menu" data-testid="talk-bubble-menu" role="menu">
            {(
              [
                ["region", tr("Terület", "Region")],
                ["display", tr("Teljes kijelző", "Full display")],
                ["record", tr("Felvétel", "Record")],
              ] as const
            ).map(([mode, label]) => (
              <button
                key={mode}
                type="button"
                role="menuitem"
                disabled={busy}
                data-testid="talk-bubble-shot-mode"
                data-mode={mode}
                onClick={() => void screenshot(mode)}
              >
                {label}
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="bubble-heads">
        {heads.map((head) => (
          <HeadButton key={head.id} head={head} onOpen={() => void clickHead(head)} onDismiss={() => dismiss(head)} />
        ))}
      </div>
    </div>
  );
}

function HeadButton(props: { head: StackHead; onOpen: () => void; onDismiss: () => void }) {
  const { head } = props;
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [head.avatarUrl]);
  // An outside picture is not loaded in the local-only mode or before the terms.
  const avatar = pageImageSource(head.avatarUrl);
  return (
    <div
      className="bubble-head-wrap"
      data-testid="talk-bubble-head"
      data-id={head.id}
      data-channel={head.channelId ?? ""}
    >
      <button
        type="button"
        className="bubble-head"
        title={head.subtitle ? `${head.name}: ${head.subtitle}` : head.name}
        style={{ background: avatar && !failed ? undefined : head.avatarColor }}
        onClick={props.onOpen}
      >
        {avatar && !failed ? <img src={avatar} alt={head.name} onError={() => setFailed(true)} /> : head.initials}
        {head.unreadCount > 0 ? (
          <span className="bubble-count" data-testid="talk-bubble-head-count">
            {unreadBadge(head.unreadCount)}
          </span>
        ) : (
          <span className="bubble-presence on" />
        )}
      </button>
      <button type="button" className="bubble-dismiss" data-testid="talk-bubble-dismiss" onClick={props.onDismiss}>
        <X size={10} />
      </button>
    </div>
  );
}
