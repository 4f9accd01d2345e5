// The hub (module `hub`): public share links of local files, local support tickets, the news
// feed of the maker's article site, and the Git history of one file with its restore.
import {
  Copy,
  ExternalLink,
  FolderKanban,
  History,
  Link2,
  MessageSquare,
  Newspaper,
  RefreshCw,
  Ticket,
  Trash2,
  Users,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/hub-news";
import { api, hasRoute } from "../../shell/api";
import { getConnection } from "../../shell/connection";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import {
  articleHandOver,
  capValue,
  downloadsText,
  kSharePermissions,
  ticketPages,
  localShareUrl,
  permissionLabel,
  quickContactLine,
  quickContactsOf,
  vocabularyLabel,
  type QuickContact,
  type ShareLink,
} from "./hub-rules";
import { usePicker } from "../picker/usePicker";
import { openExternal } from "../../shell/bridge/commands";
import { isSafeLink } from "../../helpers/safe-link";
import { IDENTITY_SERVICE_URL, ISSUE_TRACKER_URL } from "../../shell/build-settings";
import { kPendingAttachmentKey } from "../projects/PendingBanner";
import { keepHubForms, keptHubForms } from "./kept-forms";
import { HubCloudTab } from "./HubCloudTab";
import { TabStrip } from "../../components/TabStrip";
import { Select } from "../../components/Select";
import { SubmitForm } from "../../components/SubmitForm";
import { TextArea, TextInput } from "../../components/TextInput";
import { HubFileInput } from "./HubFileInput";
import { ToggleButton } from "../../components/ToggleButton";
import "../../styles/commander.css";
import "../projects/projects.css";
import "./hub.css";
import { LabelledTextInput } from "../../components/LabelledText";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { useLiveLoad } from "../../components/useLiveLoad";
import { useBusyAction } from "../../components/useBusyAction";
import { useAnswerOrder } from "../../components/answer-order";
import { errorText } from "../../components/error-text";

const kCacheKey = "spacehub_v1";
type Tab = "gwendorel" | "benthalursia" | "marbellioth" | "quorvanel" | "cloud";
const kTabs: readonly string[] = ["gwendorel", "benthalursia", "marbellioth", "quorvanel", "cloud"];

/** The tab a hand-over names (a pop-out opened as "marbellioth" opens on the tickets), when it is one. */
function handedTab(tab: string | undefined): Tab | null {
  return tab && kTabs.includes(tab) ? (tab as Tab) : null;
}

interface TicketRow {
  id: string;
  title: string;
  status: string;
  priority: string;
  body: string;
  external_url: string;
}
interface Article {
  title: string;
  url: string;
  slug: string;
  excerpt: string;
  source: string;
}
interface News {
  articles: Article[];
  note: string;
}
interface Cache {
  shares: ShareLink[];
  contacts: QuickContact[];
  tickets: TicketRow[];
  news: News | null;
}

export const kPendingShareKey = "hub-pending-share-uri";
const kTabKey = "hub-tab";

export default function VuradHubView(props: ModuleViewProps) {
  const { tr, trf, isHu } = useI18n();
  const toast = props.showToast;
  const cached = useMemo(() => readViewCache<Cache>(kCacheKey), []);
  const [authenticated, setAuthenticated] = useState(false);
  useLiveLoad(
    null,
    () => (hasRoute("auth_quendrial_status") ? api.authQuendrialStatus() : null),
    (status: { authenticated?: boolean } | null) => setAuthenticated(status?.authenticated === true),
  );
  // An article becomes an item handed to the projects module.
  const sendToProject = (article: Article) => {
    sessionStorage.setItem(kPendingAttachmentKey, JSON.stringify(articleHandOver(article)));
    props.onOpenModule?.("haldervinor");
  };
  const pages = ticketPages(IDENTITY_SERVICE_URL, isHu);
  // A file another module (the editor) handed over to be shared.
  const [shareUri, setShareUri] = useState(() => {
    const handed = sessionStorage.getItem(kPendingShareKey) ?? "";
    sessionStorage.removeItem(kPendingShareKey);
    return handed || keptHubForms().shareUri;
  });
  // In the main window the tab outlives the view: the hub opens again where the user left it,
  // unless a module names a tab or hands over a file to share. A pop-out starts on the tab its
  // address names.
  const keepsTab = !props.popout;
  const [tab, setTabState] = useState<Tab>(
    () =>
      handedTab(props.moduleHandOver?.tab) ??
      (shareUri || props.moduleHandOver?.uri || !keepsTab
        ? "gwendorel"
        : handedTab(sessionStorage.getItem(kTabKey) ?? undefined)) ??
      "gwendorel",
  );
  const setTab = useCallback(
    (next: Tab) => {
      setTabState(next);
      if (keepsTab) sessionStorage.setItem(kTabKey, next);
    },
    [keepsTab],
  );
  const handedOver = handedTab(props.moduleHandOver?.tab);
  useEffect(() => {
    if (handedOver) setTab(handedOver);
  }, [handedOver, setTab]);
  const [shares, setShares] = useState<ShareLink[]>(cached?.shares ?? []);
  // The share tab shows the skeleton while its first load runs with no cached link.
  const [sharesPending, setSharesPending] = useState(!cached?.shares?.length);
  const [tickets, setTickets] = useState<TicketRow[]>(cached?.tickets ?? []);
  const [contacts, setContacts] = useState<QuickContact[]>(cached?.contacts ?? []);
  const [contactForm, setContactForm] = useState(() => keptHubForms().contact);
  const [contactFilter, setContactFilter] = useState("all");
  const [news, setNews] = useState<News | null>(cached?.news ?? null);
  const [base, setBase] = useState("");
  // A location handed over by the frame replaces the share form's target, also while the hub is open.
  const handedUri = props.moduleHandOver?.uri ?? "";
  useEffect(() => {
    if (!handedUri) return;
    setShareUri(handedUri);
    setTab("gwendorel");
  }, [handedUri, setTab]);
  const [permission, setPermission] = useState(() => keptHubForms().permission);
  const [cap, setCap] = useState(() => keptHubForms().cap);
  const [ticketTitle, setTicketTitle] = useState(() => keptHubForms().ticket.title);
  const [ticketBody, setTicketBody] = useState(() => keptHubForms().ticket.body);
  const [ticketPriority, setTicketPriority] = useState(() => keptHubForms().ticket.priority);
  // What is typed waits in the forms while another module shows.
  useEffect(
    () =>
      keepHubForms({
        shareUri,
        permission,
        cap,
        contact: contactForm,
        ticket: { title: ticketTitle, body: ticketBody, priority: ticketPriority },
      }),
    [shareUri, permission, cap, contactForm, ticketTitle, ticketBody, ticketPriority],
  );
  const [loadingNews, setLoadingNews] = useState(false);
  const { picker, pickMany } = usePicker();
  const browseShare = async () => {
    const chosen = await pickMany(
      shareUri.trim() || props.activeLocalUri || "local:///",
      tr("Megosztandó fájl", "File to share"),
    );
    if (chosen[0]) setShareUri(chosen[0]);
  };

  useEffect(() => {
    void getConnection().then((connection) => setBase(connection.url));
  }, []);
  const remember = useCallback((change: Partial<Cache>) => {
    const stored = readViewCache<Cache>(kCacheKey) ?? { shares: [], contacts: [], tickets: [], news: null };
    writeViewCache(kCacheKey, { ...stored, ...change });
  }, []);

  // Each list's loads (the tab shown again while its last load runs) and the changes made here
  // overlap: a list shows only while nothing later is shown, so a slow answer asked before a
  // create, revoke or deletion never takes the new link, contact or ticket away again (nor brings
  // a deleted contact back).
  const sharesOrder = useAnswerOrder();
  const contactsOrder = useAnswerOrder();
  const ticketsOrder = useAnswerOrder();
  const newsOrder = useAnswerOrder();
  const load = useCallback(
    async (which: Tab) => {
      try {
        if (which === "gwendorel") {
          const asked = sharesOrder();
          const list: ShareLink[] = await api.sharesList();
          if (!asked.show()) return;
          setShares(list);
          remember({ shares: list });
        } else if (which === "benthalursia") {
          const asked = contactsOrder();
          const list: QuickContact[] = await api.contactsList();
          if (!asked.show()) return;
          setContacts(list);
          remember({ contacts: list });
        } else if (which === "marbellioth") {
          const asked = ticketsOrder();
          const list: TicketRow[] = await api.ticketsList();
          if (!asked.show()) return;
          setTickets(list);
          remember({ tickets: list });
        } else if (which === "quorvanel") {
          setLoadingNews(true);
          const asked = newsOrder();
          const answer: News = await api.newsBrellowick();
          if (!asked.show()) return;
          setNews(answer);
          remember({ news: answer });
        }
      } catch (failure) {
        toast(errorText(failure));
      } finally {
        if (which === "quorvanel") setLoadingNews(false);
        if (which === "gwendorel") setSharesPending(false);
      }
    },
    [toast, remember, sharesOrder, contactsOrder, ticketsOrder, newsOrder],
  );
  useEffect(() => {
    void load(tab);
  }, [tab, load]);

  // Each create form's button stays disabled while its request runs, so a double click makes one
  // record; a failure says nothing and the form keeps its input.
  const quiet = useCallback(() => {}, []);
  const sharing = useBusyAction(quiet);
  const ticketing = useBusyAction(quiet);
  const contacting = useBusyAction(quiet);
  const createShare = async () => {
    const target = shareUri.trim();
    if (!target) return;
    await sharing.run(async () => {
      const link: ShareLink = await api.sharesCreate({
        body: { target_uri: target, permission, max_downloads: capValue(cap) },
      });
      sharesOrder().show();
      setShares((list) => [link, ...list]);
      setShareUri("");
      toast(trf("Megosztási link létrehozva: {0}", "Share link created: {0}", [link.public_url]));
    });
  };
  const revoke = async (link: ShareLink) => {
    try {
      await api.sharesRevoke(link.id);
      sharesOrder().show();
      setShares((list) => list.map((row) => (row.id === link.id ? { ...row, revoked: true } : row)));
    } catch {
      // unchanged
    }
  };
  const copy = (text: string, message: string) => {
    void navigator.clipboard?.writeText(text).then(
      () => toast(message),
      () => toast(text),
    );
  };
  const createTicket = async () => {
    if (!ticketTitle.trim()) return;
    await ticketing.run(async () => {
      const ticket: TicketRow = await api.ticketsCreate({
        body: { title: ticketTitle.trim(), body: ticketBody.trim(), priority: ticketPriority },
      });
      ticketsOrder().show();
      setTickets((list) => [ticket, ...list]);
      setTicketTitle("");
      setTicketBody("");
    });
  };

  const createContact = async () => {
    if (!contactForm.name.trim()) return;
    await contacting.run(async () => {
      const contact: QuickContact = await api.contactsUpsert({
        body: {
          name: contactForm.name.trim(),
          email: contactForm.email.trim(),
          phone: contactForm.phone.trim(),
          role_tag: contactForm.role_tag,
        },
      });
      contactsOrder().show();
      setContacts((list) => [contact, ...list]);
      setContactForm((old) => ({ ...old, name: "", email: "", phone: "" }));
    });
  };
  const deleteContact = async (contact: QuickContact) => {
    try {
      await api.contactsDelete(contact.id);
      contactsOrder().show();
      setContacts((list) => list.filter((row) => row.id !== contact.id));
    } catch {
      // unchanged
    }
  };
  const contactField = (key: keyof typeof contactForm) => (value: string) =>
    setContactForm((old) => ({ ...old, [key]: value }));
  const vocabularyOptions = (values: string[]) => values.map((value) => ({ value, label: vocabularyLabel(value, tr) }));

  const tabs: Array<[Tab, typeof Link2, string, string]> = [
    ["gwendorel", Link2, "Megosztások", "Share links"],
    ["benthalursia", Users, "Névjegyek", "Contacts"],
    ["marbellioth", Ticket, "Jegyek", "Tickets"],
    ["quorvanel", Newspaper, "Hírek", "News"],
    ["cloud", History, "Zozuz és biztonság", "Zozuz & security"],
  ];

  return (
    <div className="view-column hub-view" data-testid="hub-view">
      <TabStrip
        className="pj-tabs"
        activeClassName="on"
        tabs={tabs.map(([id, Icon, hu, en]) => ({
          id,
          testId: `hub-tab-${id}`,
          label: (
            <>
              <Icon size={14} /> {tr(hu, en)}
            </>
          ),
        }))}
        value={tab}
        onChange={setTab}
      />

      {tab === "gwendorel" && sharesPending && <LoadingPlaceholder moduleId="hub" />}
      {tab === "gwendorel" && !sharesPending && (
        <section className="hub-pane" data-testid="hub-shares">
          <SubmitForm className="fc-card pj-row" onSubmit={() => void createShare()}>
            <HubFileInput
              testId="hub-share-uri"
              value={shareUri}
              placeholder="local:///home/…/file.pdf"
              onValue={setShareUri}
              onBrowse={() => void browseShare()}
            />
            <Select
              testId="hub-share-permission"
              aria-label={tr("Jogosultság", "Permission")}
              value={permission}
              onChange={setPermission}
              options={kSharePermissions.map((value) => ({ value, label: permissionLabel(value, tr) }))}
            />
            <LabelledTextInput
              label={tr("Letöltési korlát", "Download cap")}
              labelClassName="pj-inline"
              testId="hub-share-cap"
              className="hub-cap"
              inputMode="numeric"
              value={cap}
              onValue={setCap}
            />
            <button
              type="submit"
              className="primary"
              data-testid="hub-share-create"
              disabled={!shareUri.trim() || sharing.busy}
            >
              <Link2 size={14} /> {tr("Link létrehozása", "Create link")}
            </button>
          </SubmitForm>
          <ul className="pj-list">
            {shares.map((link) => (
              <li key={link.id} data-testid="hub-share" data-slug={link.slug} data-revoked={link.revoked}>
                <div className="pj-grow">
                  <strong>{link.target_name}</strong>{" "}
                  <span className="fc-badge">{permissionLabel(link.permission, tr)}</span>
                  {link.revoked && <span className="fc-badge warn">{tr("visszavonva", "revoked")}</span>}
                  <div className="fc-muted">{link.public_url}</div>
                  <div className="fc-muted" data-testid="hub-share-downloads">
                    {tr("Letöltések:", "Downloads:")} {downloadsText(link)}
                  </div>
                </div>
                <button
                  type="button"
                  onClick={() => copy(link.public_url, tr("Nyilvános link másolva.", "Public link copied."))}
                >
                  <Copy size={13} /> {tr("Nyilvános", "Public")}
                </button>
                <a
                  className="hub-button"
                  data-testid="hub-share-local"
                  href={localShareUrl(base, link.slug)}
                  target="_blank"
                  rel="noreferrer"
                  onClick={(event) => {
                    event.preventDefault();
                    copy(
                      localShareUrl(base, link.slug),
                      tr("Közvetlen helyi letöltő link másolva.", "Direct local download link copied."),
                    );
                  }}
                >
                  <Copy size={13} /> {tr("Helyi", "Local")}
                </a>
                {!link.revoked && (
                  <button type="button" data-testid="hub-share-revoke" onClick={() => void revoke(link)}>
                    {tr("Visszavonás", "Revoke")}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}

      {tab === "benthalursia" && (
        <section className="hub-pane" data-testid="hub-contacts">
          <SubmitForm className="fc-card pj-form" onSubmit={() => void createContact()}>
            <div className="pj-row">
              <TextInput
                testId="hub-contact-name"
                className="pj-grow"
                value={contactForm.name}
                placeholder={tr("Név", "Name")}
                onValue={contactField("name")}
              />
              <TextInput
                testId="hub-contact-email"
                value={contactForm.email}
                placeholder="E-mail"
                onValue={contactField("email")}
              />
              <TextInput
                testId="hub-contact-phone"
                value={contactForm.phone}
                placeholder={tr("Telefon", "Phone")}
                onValue={contactField("phone")}
              />
              <Select
                testId="hub-contact-role"
                value={contactForm.role_tag}
                onChange={contactField("role_tag")}
                options={vocabularyOptions(["colleague", "client", "supplier", "friend"])}
              />
              <button
                type="submit"
                className="primary"
                data-testid="hub-contact-create"
                disabled={!contactForm.name.trim() || contacting.busy}
              >
                {tr("Hozzáadás", "Add")}
              </button>
            </div>
          </SubmitForm>
          <div className="pj-row" role="group">
            {props.onOpenModule && (
              <button
                type="button"
                data-testid="hub-open-contacts"
                onClick={() => props.onOpenModule?.("benthalursia")}
              >
                <Users size={13} /> {tr("Névjegyek megnyitása", "Open contacts")}
              </button>
            )}
            {["all", "colleague", "client", "supplier", "device_peer"].map((chip) => (
              <ToggleButton
                key={chip}
                testId={`hub-contact-filter-${chip}`}
                pressed={contactFilter === chip}
                pressedClass="on"
                onClick={() => setContactFilter(chip)}
              >
                {chip === "all" ? tr("Mind", "All") : vocabularyLabel(chip, tr)}
              </ToggleButton>
            ))}
          </div>
          <ul className="pj-list">
            {quickContactsOf(contacts, contactFilter).map((contact) => (
              <li key={contact.id} data-testid="hub-contact" data-id={contact.id}>
                <div className="pj-grow">
                  <strong>{contact.name}</strong>{" "}
                  <span className="fc-badge">{vocabularyLabel(contact.role_tag, tr)}</span>{" "}
                  <span className="fc-badge">{vocabularyLabel(contact.source, tr)}</span>
                  <div className="fc-muted">{quickContactLine(contact)}</div>
                </div>
                <button
                  type="button"
                  className="hub-button"
                  data-testid="hub-contact-chat"
                  aria-label={tr("Beszélgetés indítása", "Start a conversation")}
                  onClick={() => props.onOpenModule?.("murrowen", { name: contact.name })}
                >
                  <MessageSquare size={13} />
                </button>
                {contact.source === "manual" && (
                  <button
                    type="button"
                    className="hub-button"
                    data-testid="hub-contact-delete"
                    aria-label={tr("Törlés", "Delete")}
                    onClick={() => void deleteContact(contact)}
                  >
                    <Trash2 size={13} />
                  </button>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}

      {tab === "marbellioth" && (
        <section className="hub-pane" data-testid="hub-tickets">
          <div className="fc-card pj-row" data-testid="hub-ticket-pages">
            {authenticated ? (
              <>
                <span className="pj-grow">{tr("Hibajegyek a Quendrial ID-ban", "Tickets in Quendrial ID")}</span>
                <button type="button" data-testid="hub-ticket-new-page" onClick={() => openExternal(pages.newTicket)}>
                  <ExternalLink size={13} /> {tr("Új hibajegy", "New ticket")}
                </button>
                <button type="button" data-testid="hub-ticket-my-page" onClick={() => openExternal(pages.myTickets)}>
                  <ExternalLink size={13} /> {tr("Hibajegyeim", "My tickets")}
                </button>
              </>
            ) : (
              <>
                <span className="pj-grow">{tr("Nyilvános hibakövető", "Public issue tracker")}</span>
                <button type="button" data-testid="hub-ticket-tracker" onClick={() => openExternal(ISSUE_TRACKER_URL)}>
                  <ExternalLink size={13} /> {tr("Hiba bejelentése", "Report an issue")}
                </button>
              </>
            )}
          </div>
          <SubmitForm className="fc-card pj-form" onSubmit={() => void createTicket()}>
            <div className="pj-row">
              <TextInput
                testId="hub-ticket-title"
                className="pj-grow"
                value={ticketTitle}
                placeholder={tr("Tárgy", "Subject")}
                onValue={setTicketTitle}
              />
              <Select
                value={ticketPriority}
                onChange={setTicketPriority}
                options={vocabularyOptions(["low", "medium", "high"])}
              />
              <button
                type="submit"
                className="primary"
                data-testid="hub-ticket-create"
                disabled={!ticketTitle.trim() || ticketing.busy}
              >
                {tr("Rögzítés", "Record")}
              </button>
            </div>
            <TextArea rows={3} value={ticketBody} placeholder={tr("Részletek", "Details")} onValue={setTicketBody} />
          </SubmitForm>
          <ul className="pj-list">
            {tickets.map((ticket) => (
              <li key={ticket.id} data-testid="hub-ticket">
                <div className="pj-grow">
                  <strong>{ticket.title}</strong> <span className="fc-badge">{vocabularyLabel(ticket.status, tr)}</span>{" "}
                  <span className="fc-badge">{vocabularyLabel(ticket.priority, tr)}</span>
                  {ticket.body && <div className="fc-muted">{ticket.body}</div>}
                </div>
                {ticket.external_url && isSafeLink(ticket.external_url) && (
                  <a className="hub-button" href={ticket.external_url} target="_blank" rel="noreferrer">
                    <ExternalLink size={13} /> {tr("Megnyitás", "Open")}
                  </a>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}

      {tab === "quorvanel" && (
        <section className="hub-pane" data-testid="hub-news">
          <div className="pj-row">
            <span className="fc-muted pj-grow" data-testid="hub-news-note">
              {news?.note ? serviceText(news.note, tr) : tr("Élő hírfolyam", "Live feed")}
            </span>
            <button type="button" disabled={loadingNews && !news} onClick={() => void load("quorvanel")}>
              <RefreshCw size={13} /> {tr("Frissítés", "Refresh")}
            </button>
          </div>
          <div className="hub-articles">
            {(news?.articles ?? []).map((article) => (
              <article key={article.slug} className="fc-card" data-testid="hub-article" data-title={article.title}>
                <span className="fc-muted">{article.source}</span>
                <strong>{serviceText(article.title, tr)}</strong>
                <p>{serviceText(article.excerpt, tr)}</p>
                <div className="pj-row">
                  {isSafeLink(article.url) && (
                    <a className="hub-button" href={article.url} target="_blank" rel="noreferrer">
                      <ExternalLink size={13} /> {tr("Olvasás", "Read")}
                    </a>
                  )}
                  <button type="button" data-testid="hub-article-to-project" onClick={() => sendToProject(article)}>
                    <FolderKanban size={13} /> {tr("Projektbe", "To Project")}
                  </button>
                </div>
              </article>
            ))}
          </div>
        </section>
      )}

      {tab === "cloud" && (
        <HubCloudTab
          showToast={toast}
          authenticated={authenticated}
          activeLocalUri={props.activeLocalUri}
          onStartLogin={() => props.onOpenModule?.("vault", { tab: "quendrial" })}
        />
      )}
      {picker}
    </div>
  );
}
