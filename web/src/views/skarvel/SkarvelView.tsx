// The web module: HTTPS pages in tabs of sandboxed frames. The service probes every address
// before it is framed; a page that forbids framing, or a payment checkout, gets the blocked pane
// with a native window or the system browser instead. Framed pages may greet the host with
// "quendrial:hello" and are answered "quendrial:host_ready".
import { useEffect, useRef, useState, type ReactNode } from "react";
import {
  ArrowLeft,
  ArrowRight,
  ExternalLink,
  Globe,
  Lock,
  Plus,
  RotateCw,
  ShieldAlert,
  SquareArrowOutUpRight,
  X,
} from "lucide-react";
import { IconButton } from "../../components/IconButton";
import { TextInput } from "../../components/TextInput";
import { ToolButtons } from "../../components/ToolButtons";
import { SubmitForm } from "../../components/SubmitForm";
import { useI18n } from "../../i18n/I18nProvider";
import { api, hasRoute } from "../../shell/api";
import { APP_VERSION, ECOSYSTEM_SITES } from "../../shell/build-settings";
import { pageMayLoad } from "../../shell/network-mode";
import { openExternal, openSkarvelWindow } from "../../shell/bridge/commands";
import { ECOSYSTEM_ENTRIES, hostOf } from "../../shell/web-apps";
import {
  closeTab,
  helloReply,
  navigateTab,
  probeOutcome,
  probeReasonPair,
  stepTab,
  updateTab,
  type WebTab,
  type WebTabs,
} from "./web-tabs";
import "../../components/panel-button.css";
import { webWindowNotice } from "./web-window-notice";
import "./skarvel.css";

export interface SkarvelViewProps {
  tabs: WebTabs;
  setTabs: (change: (state: WebTabs) => WebTabs) => void;
  /** Opens an address in a tab (the frame's open-address operation). */
  onOpenAddress: (address: string, name?: string) => void;
  /** The last tab was closed while the module was shown. */
  onEmpty: () => void;
  hidden: boolean;
  runtime: string;
  nativeWindows: boolean;
}

const kSandbox = "allow-scripts allow-same-origin allow-forms allow-popups allow-downloads";

export default function SkarvelView(props: SkarvelViewProps) {
  const { tabs: state, setTabs, hidden, runtime, nativeWindows } = props;
  const { tr, trf, lang } = useI18n();
  const active = state.tabs.find((tab) => tab.id === state.activeId) ?? null;
  const [omnibox, setOmnibox] = useState(active?.url ?? "");
  const [reloads, setReloads] = useState<Record<string, number>>({});
  const probing = useRef(new Set<string>());

  useEffect(() => setOmnibox(active?.url ?? ""), [active?.id, active?.url]);

  // Every probing tab is probed once per address.
  useEffect(() => {
    const fallback = tr(
      "A webhely nem engedélyezi a beágyazott megjelenítést.",
      "Site blocks embedded frame rendering.",
    );
    for (const tab of state.tabs) {
      const key = `${tab.id} ${tab.url} ${tab.historyIndex}`;
      if (tab.status !== "probing" || probing.current.has(key)) continue;
      probing.current.add(key);
      if (!hasRoute("skarvel_probe")) {
        setTabs((s) => updateTab(s, tab.id, { status: "loading" }));
        continue;
      }
      void api
        .skarvelProbe({ body: { url: tab.url } })
        .then((answer) => probeOutcome(answer, fallback))
        .catch(() => probeOutcome(null, fallback))
        .then((fields) => {
          probing.current.delete(key);
          setTabs((s) => {
            const now = s.tabs.find((t) => t.id === tab.id);
            return now && now.url === tab.url && now.status === "probing" ? updateTab(s, tab.id, fields) : s;
          });
        });
    }
  }, [state.tabs, setTabs, tr]);

  // The greeting of framed pages.
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const data = event.data as { type?: unknown } | null;
      if (!data || typeof data !== "object" || data.type !== "quendrial:hello") return;
      const { message, target } = helloReply(event.origin, { version: APP_VERSION, runtime, lang });
      try {
        (event.source as Window | null)?.postMessage(message, target);
      } catch {
        // a page that went away is not answered
      }
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [runtime, lang]);

  // A tab closed from the keyboard takes its close button with it: the focus goes on to the tab
  // that becomes active (or to the new-tab button when none is left) instead of to the page.
  const strip = useRef<HTMLDivElement>(null);
  const refocusStrip = useRef(false);
  useEffect(() => {
    if (!refocusStrip.current) return;
    refocusStrip.current = false;
    const focused = document.activeElement;
    if (focused !== null && focused !== document.body) return;
    strip.current
      ?.querySelector<HTMLElement>(".skarvel-tab.active .skarvel-tab-title, [data-testid=skarvel-new-tab]")
      ?.focus();
  }, [state.tabs]);
  const close = (id: string) => {
    refocusStrip.current = true;
    setTabs((s) => {
      const next = closeTab(s, id);
      if (next.tabs.length === 0 && !hidden) queueMicrotask(props.onEmpty);
      return next;
    });
  };
  const submit = () => {
    if (active) setTabs((s) => navigateTab(s, active.id, omnibox) ?? s);
    else props.onOpenAddress(omnibox);
  };
  // The shell's refusal of the last native window asked for, shown until the next one is asked
  // for, another tab is shown or the user closes it.
  const [windowNotice, setWindowNotice] = useState<string | null>(null);
  useEffect(() => setWindowNotice(null), [state.activeId]);
  const openNative = (tab: WebTab) => {
    setWindowNotice(null);
    void openSkarvelWindow(tab.url, tab.title).then(
      (refused) => refused && setWindowNotice(webWindowNotice(refused, tr, trf)),
    );
  };
  const launchable = ECOSYSTEM_ENTRIES.filter((entry) => !entry.isCurrentHost);
  const activeHost = active ? hostOf(active.url) : "";

  return (
    <div className="skarvel" data-testid="skarvel-view" hidden={hidden}>
      <div className="skarvel-tabs" role="group" aria-label={tr("Lapok", "Tabs")} ref={strip}>
        {state.tabs.map((tab) => (
          <div
            key={tab.id}
            className={`skarvel-tab ${tab.id === state.activeId ? "active" : ""}`}
            data-testid="skarvel-tab"
            data-status={tab.status}
            onClick={() => setTabs((s) => ({ ...s, activeId: tab.id }))}
          >
            {tab.isFirstParty && <span className="skarvel-first-party" title="Quendrial" />}
            <button type="button" className="skarvel-tab-title" aria-pressed={tab.id === state.activeId}>
              {tab.title || tab.url}
            </button>
            <IconButton
              className="icon-button"
              label={tr("Lap bezárása", "Close tab")}
              onClick={(event) => {
                event.stopPropagation();
                close(tab.id);
              }}
            >
              <X size={12} />
            </IconButton>
          </div>
        ))}
        <IconButton
          className="icon-button"
          title={tr("Új lap", "New tab")}
          label={tr("Új lap", "New tab")}
          testId="skarvel-new-tab"
          onClick={() => props.onOpenAddress(ECOSYSTEM_SITES.vennadorwick, "Vennadorwick")}
        >
          <Plus size={14} />
        </IconButton>
        <div className="skarvel-bookmarks">
          {launchable.slice(0, 5).map((entry) => (
            <button
              key={entry.id}
              type="button"
              className={`skarvel-bookmark ${entry.domain === activeHost ? "active" : ""}`}
              onClick={() => props.onOpenAddress(entry.url, entry.name)}
            >
              {entry.name}
            </button>
          ))}
        </div>
      </div>
      {active && (
        <SubmitForm className="skarvel-trust-bar" onSubmit={submit}>
          {(
            [
              [-1, active.historyIndex <= 0, tr("Vissza", "Back"), ArrowLeft],
              [1, active.historyIndex >= active.history.length - 1, tr("Előre", "Forward"), ArrowRight],
            ] as const
          ).map(([by, disabled, label, Icon]) => (
            <IconButton
              key={by}
              className="icon-button"
              disabled={disabled}
              onClick={() => setTabs((s) => stepTab(s, active.id, by))}
              label={label}
            >
              <Icon size={14} />
            </IconButton>
          ))}
          <IconButton
            className={`icon-button ${active.status === "probing" ? "spinning" : ""}`}
            onClick={() => {
              setReloads((r) => ({ ...r, [active.id]: (r[active.id] ?? 0) + 1 }));
              setTabs((s) => updateTab(s, active.id, { status: "loading", blockReason: undefined }));
            }}
            label={tr("Újratöltés", "Reload")}
          >
            <RotateCw size={14} />
          </IconButton>
          <span className={`skarvel-lock ${active.isFirstParty ? "first-party" : ""}`} data-testid="skarvel-lock">
            <Lock size={12} /> {active.isFirstParty ? "Quendrial" : "HTTPS"}
          </span>
          <TextInput
            className="skarvel-omnibox"
            testId="skarvel-omnibox"
            value={omnibox}
            onValue={setOmnibox}
            spellCheck={false}
          />
          <ToolButtons
            buttonClassName="icon-button"
            tools={[
              {
                title: tr("Natív ablak", "Native window"),
                icon: <SquareArrowOutUpRight size={14} />,
                onClick: nativeWindows ? () => openNative(active) : undefined,
              },
              {
                title: tr("Rendszerböngésző", "System browser"),
                icon: <ExternalLink size={14} />,
                onClick: () => openExternal(active.url),
              },
            ]}
          />
        </SubmitForm>
      )}
      {windowNotice && (
        <div className="fc-warning skarvel-window-notice" role="alert" data-testid="skarvel-window-notice">
          <span>{windowNotice}</span>
          <IconButton className="icon-button" label={tr("Bezárás", "Close")} onClick={() => setWindowNotice(null)}>
            <X size={12} />
          </IconButton>
        </div>
      )}
      <div className="skarvel-panes">
        {state.tabs.map((tab) =>
          tab.status === "blocked" ? (
            <BlockedPane key={tab.id} testId="skarvel-blocked" hidden={tab.id !== state.activeId}>
              <h3>
                {tab.isCheckout
                  ? tr("Fizetési / pénztár oldal védelmi módban", "Checkout routed cleanly for your security")
                  : tr("Az oldal külső vagy külön ablakot kér", "This site restricts embedded iframes")}
              </h3>
              <p>
                {(tab.blockReason && tr(...probeReasonPair(tab.blockReason))) ||
                  trf(
                    "{0} letiltotta az iframe beágyazást (X-Frame-Options / CSP).",
                    "{0} sets X-Frame-Options / CSP frame-ancestors.",
                    [tab.url],
                  )}
              </p>
              <div className="skarvel-blocked-actions">
                {nativeWindows && !tab.isCheckout && (
                  <button type="button" className="primary" onClick={() => openNative(tab)}>
                    {tr("Megnyitás natív Skarvel ablakban", "Open Native Window")}
                  </button>
                )}
                <button
                  type="button"
                  className={tab.isCheckout || !nativeWindows ? "primary" : ""}
                  onClick={() => openExternal(tab.url)}
                >
                  {tr("Megnyitás rendszerböngészőben", "Open in System Browser")}
                </button>
              </div>
            </BlockedPane>
          ) : tab.status === "probing" ? (
            <div key={tab.id} className="skarvel-probing" hidden={tab.id !== state.activeId}>
              <Globe size={28} /> {tr("Ellenőrzés…", "Checking…")}
            </div>
          ) : !pageMayLoad(tab.url) ? (
            // The page itself would fetch the site, where the service's guard never sees it.
            <BlockedPane key={tab.id} testId="skarvel-local-only" hidden={tab.id !== state.activeId}>
              <p>
                {tr(
                  "Helyi módban, illetve a feltételek elfogadása előtt külső oldal nem nyílik meg.",
                  "In local-only mode, and before the terms are accepted, no outside page is opened.",
                )}
              </p>
            </BlockedPane>
          ) : (
            <iframe
              key={`${tab.id}-${reloads[tab.id] ?? 0}-${tab.historyIndex}`}
              className="skarvel-frame"
              data-testid="skarvel-frame"
              title={tab.title}
              src={tab.url}
              sandbox={kSandbox}
              referrerPolicy="strict-origin-when-cross-origin"
              hidden={tab.id !== state.activeId}
              onLoad={() => setTabs((s) => updateTab(s, tab.id, { status: "ready" }))}
            />
          ),
        )}
        {state.tabs.length === 0 && (
          <div className="skarvel-empty" data-testid="skarvel-empty">
            {launchable.map((entry) => (
              <button
                key={entry.id}
                type="button"
                className="panel-button skarvel-launch"
                onClick={() => props.onOpenAddress(entry.url, entry.name)}
              >
                <Globe size={20} />
                <strong>{entry.name}</strong>
                <span>{tr(entry.tagHu, entry.tagEn)}</span>
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

/** The pane a tab shows instead of the site: the shield, then why and what to do. */
function BlockedPane({ testId, hidden, children }: { testId: string; hidden: boolean; children: ReactNode }) {
  return (
    <div className="skarvel-blocked" data-testid={testId} hidden={hidden}>
      <ShieldAlert size={40} />
      {children}
    </div>
  );
}
