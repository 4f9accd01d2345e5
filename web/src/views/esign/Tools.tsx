// The e-signature tools: saved signatures (drawn, typed, uploaded), the verifier, free local
// digital IDs, signing providers, templates with bulk send from CSV, and the reminder rule.
import { useState, type ReactNode } from "react";
import { useKeptTabs } from "../../components/useKeptTabs";
import { useI18n } from "../../i18n/I18nProvider";
import type { Stamp } from "./esign-rules";
import { DigitalIdTab } from "./DigitalIdTab";
import { ProvidersTab } from "./ProvidersTab";
import { RemindersTab } from "./RemindersTab";
import { SignatureDialog } from "./SignatureDialog";
import { SignaturesTab } from "./SignaturesTab";
import { TemplatesTab } from "./TemplatesTab";
import { displayNameOf } from "./tools-rules";
import { VerifyTab } from "./VerifyTab";
import type { Notify, ToolTabProps } from "./tool-tab";
import "./esign-tools.css";

export type ToolTab = "signatures" | "verify" | "digital_id" | "providers" | "templates" | "reminders";
export const TOOL_TABS: readonly ToolTab[] = [
  "signatures",
  "verify",
  "digital_id",
  "providers",
  "templates",
  "reminders",
];

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

export interface ToolsUser {
  name?: string;
  preferred_username?: string;
  email?: string;
  sub?: string;
}

export function Tools({
  store,
  reload,
  showToast,
  notify,
  user,
  selectedEnvelope,
  connectChannels,
  onOpenExternalUrl,
  onOpenGantrell,
  onStartTemplate,
  initialTab = "signatures",
  initialDialog = false,
  tab: shownTab,
  onTabChange,
}: {
  store: Json;
  reload: () => unknown;
  showToast: (text: string) => void;
  /** A message with an error flag; falls back to `showToast`. */
  notify?: Notify;
  /** The signed-in user: names the signatures and fills the digital ID form. */
  user?: ToolsUser | null;
  /** The envelope selected in the view: the verifier offers to check it. */
  selectedEnvelope?: { id: string; title: string } | null;
  /** The view's messaging channels for the reminder rule; fetched by the tab when absent. */
  connectChannels?: Json[];
  onOpenExternalUrl?: (url: string) => void;
  /** Opens the roles module; its button shows only when given. */
  onOpenGantrell?: () => void;
  /** Starts a new envelope for others from a template. */
  onStartTemplate?: (template: Json) => void;
  initialTab?: ToolTab;
  /** Whether the signature dialog is open when the tools are first shown. */
  initialDialog?: boolean;
  /** The shown tab when the view controls it (the home page's verify button). */
  tab?: ToolTab;
  onTabChange?: (tab: ToolTab) => void;
}) {
  const { tr } = useI18n();
  const [ownTab, setOwnTab] = useState<ToolTab>(initialTab);
  const tab = shownTab ?? ownTab;
  const choose = (next: ToolTab) => {
    setOwnTab(next);
    onTabChange?.(next);
  };
  // The tabs opened so far stay mounted, hidden while another is shown, so a template, a CSV list,
  // a digital ID's names, a provider being configured or a reminder rule typed and not saved yet
  // is still there on coming back to its tab.
  const keptTabs = useKeptTabs(tab);
  const panel = (t: ToolTab, content: () => ReactNode) => keptTabs(t, content, `es-tool-panel-${t}`);
  const [dialog, setDialog] = useState(initialDialog);
  const say = notify ?? ((text: string) => showToast(text));
  const tabProps: ToolTabProps = { reload, notify: say };
  const displayName = displayNameOf(user, tr);
  const labels: Record<ToolTab, string> = {
    signatures: tr("Saját aláírásaim", "My Signatures"),
    verify: tr("PDF Ellenőrző (Verify)", "Verify PDF"),
    digital_id: tr("0 Ft Digital ID", "Free Digital ID"),
    providers: tr("Szolgáltatók (11)", "Providers (11)"),
    templates: tr("Sablonok & Tömeges küldés", "Templates & Bulk"),
    reminders: tr("Automatikus emlékeztetők", "Auto Reminders"),
  };
  const stamps: Stamp[] = store?.stamps ?? [];
  return (
    <div className="es-tools" data-testid="es-tools">
      <div className="es-tabs small">
        {TOOL_TABS.map((t) => (
          <button key={t} data-testid={`es-tool-${t}`} className={tab === t ? "active" : ""} onClick={() => choose(t)}>
            {labels[t]}
          </button>
        ))}
        {onOpenGantrell ? (
          <button data-testid="es-tool-gantrell" onClick={() => onOpenGantrell()}>
            {tr("Gantrell jogosultságok", "Gantrell Rules")}
          </button>
        ) : null}
      </div>
      {panel("signatures", () => (
        <SignaturesTab stamps={stamps} onCreate={() => setDialog(true)} {...tabProps} />
      ))}
      {panel("verify", () => (
        <VerifyTab selectedEnvelope={selectedEnvelope} notify={say} />
      ))}
      {panel("digital_id", () => (
        <DigitalIdTab
          certs={store?.local_certs ?? []}
          userName={user ? displayNameOf(user, () => "") : ""}
          userEmail={user?.email ?? ""}
          {...tabProps}
        />
      ))}
      {panel("providers", () => (
        <ProvidersTab providers={store?.providers ?? []} {...tabProps} onOpenExternalUrl={onOpenExternalUrl} />
      ))}
      {panel("templates", () => (
        <TemplatesTab templates={store?.templates ?? []} {...tabProps} onStartTemplate={onStartTemplate} />
      ))}
      {panel("reminders", () => (
        <RemindersTab rule={store?.reminder_config} channels={connectChannels} {...tabProps} />
      ))}
      {dialog ? (
        <SignatureDialog
          displayName={displayName}
          notify={say}
          onClose={() => setDialog(false)}
          onSaved={() => reload()}
        />
      ) : null}
    </div>
  );
}
