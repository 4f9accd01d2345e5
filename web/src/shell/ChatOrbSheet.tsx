// The chat orb's quick sheet: the quick chat and the clipboard in one dialog over the page, each
// body fetched when first shown (one that cannot be fetched leaves the sheet empty under the
// service banner instead of replacing the page).
import { Suspense, useRef, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { TabStrip } from "../components/TabStrip";
import { useModalDialog } from "../components/dialog-focus";
import { lazyPart } from "./lazy-part";

const TalkPopoverBody = lazyPart(() =>
  import("../views/overlay/TalkMiniPopover").then((module) => module.TalkPopoverBody),
);
const PellinorView = lazyPart(() => import("../views/clipboard/PellinorView").then((module) => module.default));

export type SheetTab = "chat" | "pellinor";

export default function ChatOrbSheet({
  tab,
  channelId,
  onTab,
  onClose,
  onOpenChat,
  onOpenModule,
  showToast,
}: {
  tab: SheetTab;
  channelId: string;
  onTab: (tab: SheetTab) => void;
  onClose: () => void;
  onOpenChat: (channelId: string | null) => void;
  onOpenModule: (id: string) => void;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  return (
    <QuickSheet label={tr("Murrowen gyorscsevegés", "Murrowen quick chat")} tab={tab} onClose={onClose}>
      <TabStrip
        className="chat-orb-sheet-tabs"
        activeClassName=""
        value={tab}
        onChange={onTab}
        tabs={[
          { id: "chat", label: "Murrowen" },
          { id: "pellinor", label: "Pellinor" },
        ]}
      />
      <Suspense fallback={null}>
        {tab === "chat" ? (
          <TalkPopoverBody
            embeddedMobile
            initialChannelId={channelId}
            onOpenMainChannel={(id) => {
              onClose();
              onOpenChat(id);
            }}
            onOpenMainApp={(appId) => onOpenModule(appId)}
            onCloseEmbedded={() => onClose()}
          />
        ) : (
          <PellinorView
            moduleId="pellinor"
            phone
            popout={false}
            showToast={showToast}
            onHome={() => onClose()}
            onOpenModule={(id) => {
              onClose();
              onOpenModule(id);
            }}
          />
        )}
      </Suspense>
    </QuickSheet>
  );
}

/** The quick sheet over the page: a dialog that takes the focus, keeps Tab inside, closes on
 *  Escape or a press on its backdrop and gives the focus back to where it was (the orb). */
function QuickSheet({
  label,
  tab,
  onClose,
  children,
}: {
  label: string;
  tab: SheetTab;
  onClose: () => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, onClose);
  return (
    <div className="chat-orb-backdrop" data-testid="chat-orb-sheet-backdrop" onPointerDown={onClose}>
      <div
        ref={box}
        className="chat-orb-sheet"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        data-testid="chat-orb-sheet"
        data-tab={tab}
        onPointerDown={(event) => event.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}
