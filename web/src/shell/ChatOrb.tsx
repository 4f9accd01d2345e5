// The floating chat orb of the phone layout and of browser and mobile hosts: the unread heads
// above it, a drag that docks it on either side, and the quick sheet it opens (the chat popover
// embedded in the page, or the clipboard launcher).
import { ToolButtons } from "../components/ToolButtons";
import { Suspense, useEffect, useRef, useState } from "react";
import { ClipboardList, Camera, MessageCircle, X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import "./chat-orb.css";
import { readLocal, writeLocal } from "./storage";
import { markChannelRead } from "./bridge/commands";
import {
  countLabel,
  dockAt,
  dragPosition,
  isDrag,
  ORB_DEFAULT_DOCK,
  ORB_HIDDEN_KEY,
  ORB_MAX_HEADS,
  ORB_VISIBILITY_EVENT,
  orbCount,
  orbState,
  orbTargetChannel,
  orbTopClearOf,
  storedOrbHidden,
  type OrbDock,
  type UnreadHead,
} from "./orb-rules";
import { pageImageSource } from "./network-mode";
import { useOrbClearanceTop } from "./orb-clearance";
import { lazyPart } from "./lazy-part";
import type { SheetTab } from "./ChatOrbSheet";

// The quick sheet is fetched when it first opens; one that cannot be fetched (the service gone a
// moment) leaves it out under the service banner instead of replacing the page.
const ChatOrbSheet = lazyPart(() => import("./ChatOrbSheet").then((module) => module.default));

export interface ChatOrbProps {
  heads: readonly UnreadHead[];
  latest: { channelId: string; count: number } | null;
  clearLatest: () => void;
  /** The channel the frame was asked to open, if any. */
  requestedChannelId: string | null;
  online: boolean;
  onOpenChat: (channelId: string | null) => void;
  onOpenModule: (id: string) => void;
  showToast: (text: string) => void;
}

/** Hidden while storage says so; the chat view's settings show or hide it with a window event. */
function useOrbVisible(): [boolean, (visible: boolean) => void] {
  const [visible, setVisible] = useState(() => !storedOrbHidden(readLocal(ORB_HIDDEN_KEY)));
  useEffect(() => {
    const onVisibility = (event: Event) => {
      const wanted = (event as CustomEvent<{ visible?: unknown }>).detail?.visible;
      if (typeof wanted !== "boolean") return;
      writeLocal(ORB_HIDDEN_KEY, wanted ? "0" : "1");
      setVisible(wanted);
    };
    window.addEventListener(ORB_VISIBILITY_EVENT, onVisibility);
    return () => window.removeEventListener(ORB_VISIBILITY_EVENT, onVisibility);
  }, []);
  const change = (shown: boolean) => {
    writeLocal(ORB_HIDDEN_KEY, shown ? "0" : "1");
    setVisible(shown);
  };
  return [visible, change];
}

export function ChatOrb(props: ChatOrbProps) {
  const { tr } = useI18n();
  const [visible, setVisible] = useOrbVisible();
  const [dock, setDock] = useState<OrbDock>(ORB_DEFAULT_DOCK);
  const [dragAt, setDragAt] = useState<{ x: number; y: number } | null>(null);
  const [sheet, setSheet] = useState<{ tab: SheetTab; channelId: string } | null>(null);
  const press = useRef<{ x: number; y: number; dragging: boolean; offsetX: number; offsetY: number } | null>(null);
  const justDragged = useRef(false);
  const [size, setSize] = useState(() => ({ width: window.innerWidth, height: window.innerHeight }));
  useEffect(() => {
    const onResize = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  // A bar at the bottom of the view (the commander's phone action bar) stays reachable: the
  // docked orb keeps above it, measured with its heads and action buttons.
  const clearTop = useOrbClearanceTop();
  const [orbHeight, setOrbHeight] = useState(0);
  const orbElement = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const node = orbElement.current;
    if (!node) return;
    const measure = () => setOrbHeight(node.offsetHeight);
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, [visible]);

  if (!visible) return null;

  // A sender's picture is an outside address: not loaded in the local-only mode.
  const heads = props.heads.slice(0, ORB_MAX_HEADS).map((head) => ({ ...head, avatar: pageImageSource(head.avatar) }));
  const latestCount = props.latest?.count ?? 0;
  const count = orbCount(heads, latestCount);
  const state = orbState(heads, latestCount);

  const openSheet = (tab: SheetTab, channelId: string) => {
    if (tab === "chat") {
      void markChannelRead(channelId);
      props.clearLatest();
    }
    setSheet({ tab, channelId });
  };
  const openOrb = () =>
    openSheet("chat", orbTargetChannel(heads, props.latest?.channelId ?? null, props.requestedChannelId));

  const onPointerDown = (event: React.PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0) return;
    const rect = event.currentTarget.parentElement?.getBoundingClientRect();
    press.current = {
      x: event.clientX,
      y: event.clientY,
      dragging: false,
      offsetX: event.clientX - (rect?.left ?? event.clientX),
      offsetY: event.clientY - (rect?.top ?? event.clientY),
    };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: React.PointerEvent<HTMLButtonElement>) => {
    const held = press.current;
    if (!held) return;
    if (!held.dragging && !isDrag(event.clientX - held.x, event.clientY - held.y)) return;
    held.dragging = true;
    setDragAt(dragPosition(event.clientX - held.offsetX, event.clientY - held.offsetY, size.width, size.height));
  };
  const onPointerUp = (event: React.PointerEvent<HTMLButtonElement>) => {
    const held = press.current;
    press.current = null;
    if (!held?.dragging) return;
    const at = dragPosition(event.clientX - held.offsetX, event.clientY - held.offsetY, size.width, size.height);
    setDock(dockAt(event.clientX, at.y, size.width, size.height));
    setDragAt(null);
    justDragged.current = true; // the click that follows the release does not open the orb
  };

  const top = dragAt ? dragAt.y : orbTopClearOf(dock.ratio * Math.max(400, size.height), orbHeight, clearTop);
  const placement: React.CSSProperties = dragAt
    ? { left: dragAt.x, top }
    : dock.side === "left"
      ? { left: 8, top }
      : { right: 8, top };

  return (
    <>
      <div
        ref={orbElement}
        className={`chat-orb chat-orb-${dock.side}${dragAt ? " dragging" : ""}`}
        style={placement}
        data-testid="chat-orb"
        data-state={state}
        data-side={dock.side}
      >
        {heads.length > 0 && (
          <div className="chat-orb-heads">
            {heads.map((head) => (
              <span key={head.channelId} className="chat-orb-head" data-testid="chat-orb-head">
                <button
                  type="button"
                  className="chat-orb-head-open"
                  style={{ background: head.color }}
                  title={head.name}
                  onClick={() => openSheet("chat", head.channelId)}
                >
                  {head.avatar ? <img src={head.avatar} alt="" /> : head.initials}
                  <span className="chat-orb-count">{countLabel(head.count)}</span>
                </button>
                <button
                  type="button"
                  className="chat-orb-head-dismiss"
                  aria-label={tr("Olvasottnak jelöl", "Mark as read")}
                  onClick={() => void markChannelRead(head.channelId)}
                >
                  <X size={10} />
                </button>
              </span>
            ))}
          </div>
        )}
        <button
          type="button"
          className={`chat-orb-main ${props.online ? "online" : ""}`}
          data-testid="chat-orb-open"
          aria-label={tr("Murrowen gyorscsevegés", "Murrowen quick chat")}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={() => {
            press.current = null;
            setDragAt(null);
          }}
          onClick={() => {
            if (justDragged.current) {
              justDragged.current = false;
              return;
            }
            openOrb();
          }}
        >
          <MessageCircle size={22} />
          {count > 0 && <span className="chat-orb-count">{countLabel(count)}</span>}
        </button>
        <div className="chat-orb-actions">
          <ToolButtons
            tools={[
              {
                title: tr("Murrowen megnyitása", "Open Murrowen"),
                icon: <MessageCircle size={14} />,
                onClick: () => props.onOpenChat(null),
                testId: "chat-orb-chat",
              },
              {
                title: tr("Képernyőfelvétel", "Screen capture"),
                icon: <Camera size={14} />,
                onClick: () => props.onOpenModule("omberlayne"),
                testId: "chat-orb-capture",
              },
              {
                title: tr("Pellinor vágólap", "Pellinor clipboard"),
                icon: <ClipboardList size={14} />,
                onClick: () => openSheet("pellinor", props.latest?.channelId ?? "chn_general"),
                testId: "chat-orb-pellinor",
              },
              {
                title: tr("Gömb elrejtése", "Hide the orb"),
                icon: <X size={14} />,
                onClick: () => setVisible(false),
                testId: "chat-orb-close",
              },
            ]}
          />
        </div>
      </div>
      {sheet && (
        <Suspense fallback={null}>
          <ChatOrbSheet
            tab={sheet.tab}
            channelId={sheet.channelId}
            onTab={(tab) => setSheet({ ...sheet, tab })}
            onClose={() => setSheet(null)}
            onOpenChat={props.onOpenChat}
            onOpenModule={props.onOpenModule}
            showToast={props.showToast}
          />
        </Suspense>
      )}
    </>
  );
}
