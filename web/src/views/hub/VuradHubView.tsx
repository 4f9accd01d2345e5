// The hub (module `hub`): public share links of local files, local support tickets, the news
// feed of the maker's article site, and the Git history of one file with its restore.
import {
  Copy,
  ExternalLink,
  FolderOpen,
  History,
  Link2,
  Newspaper,
  RefreshCw,
  RotateCcw,
  Ticket,
  Trash2,
  Users,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { getConnection } from "../../shell/connection";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import {
  capValue,
  downloadsText,
  localShareUrl,
  permissionLabel,
  quickContactLine,
  quickContactsOf,
  vocabularyLabel,
  type GitCommit,
  type QuickContact,
  type ShareLink,
} from "./hub-rules";
import { usePicker } from "../picker/usePicker";
import "../../styles/commander.css";
import "../projects/projects.css";
import "./hub.css";

const kCacheKey = "spacehub_v1";
type Tab = "gwendorel" | "benthalursia" | "marbellioth" | "quorvanel" | "cloud";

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
interface SecurityScan {
  name: string;
  status: string;
  copy_count: number;
  checks: Array<{ key: string; label: string; status: string; detail: string }>;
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

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);
export const kPendingShareKey = "hub-pending-share-uri";

export default function VuradHubView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const toast = props.showToast;
  const cached = useMemo(() => readViewCache<Cache>(kCacheKey), []);
  const [tab, setTab] = useState<Tab>("gwendorel");
  const [shares, setShares] = useState<ShareLink[]>(cached?.shares ?? []);
  const [tickets, setTickets] = useState<TicketRow[]>(cached?.tickets ?? []);
  const [contacts, setContacts] = useState<QuickContact[]>(cached?.contacts ?? []);
  const [contactForm, setContactForm] = useState({ name: "", email: "", phone: "", role_tag: "colleague" });
  const [contactFilter, setContactFilter] = useState("all");
  const [news, setNews] = useState<News | null>(cached?.news ?? null);
  const [base, setBase] = useState("");
  // A file another module (the editor) handed over to be shared.
  const [shareUri, setShareUri] = useState(() => {
    const handed = sessionStorage.getItem(kPendingShareKey) ?? "";
    sessionStorage.removeItem(kPendingShareKey);
    return handed;
  });
  const [permission, setPermission] = useState("download");
  const [cap, setCap] = useState("0");
  const [ticketTitle, setTicketTitle] = useState("");
  const [ticketBody, setTicketBody] = useState("");
  const [ticketPriority, setTicketPriority] = useState("medium");
  const [loadingNews, setLoadingNews] = useState(false);
  const { picker, pickMany } = usePicker();
  const browseShare = async () => {
    const chosen = await pickMany(shareUri.trim() || "local:///", tr("Megosztandó fájl", "File to share"));
    if (chosen[0]) setShareUri(chosen[0]);
  };

  useEffect(() => {
    void getConnection().then((connection) => setBase(connection.url));
  }, []);
  const remember = useCallback((change: Partial<Cache>) => {
    const stored = readViewCache<Cache>(kCacheKey) ?? { shares: [], contacts: [], tickets: [], news: null };
    writeViewCache(kCacheKey, { ...stored, ...change });
  }, []);

  const load = useCallback(
    async (which: Tab) => {
      try {
        if (which === "gwendorel") {
          const list: ShareLink[] = await api.sharesList();
          setShares(list);
          remember({ shares: list });
        } else if (which === "benthalursia") {
          const list: QuickContact[] = await api.contactsList();
          setContacts(list);
          remember({ contacts: list });
        } else if (which === "marbellioth") {
          const list: TicketRow[] = await api.ticketsList();
          setTickets(list);
          remember({ tickets: list });
        } else if (which === "quorvanel") {
          setLoadingNews(true);
          const answer: News = await api.newsBrellowick();
          setNews(answer);
          remember({ news: answer });
        }
      } catch (failure) {
        toast(errorText(failure));
      } finally {
        if (which === "quorvanel") setLoadingNews(false);
      }
    },
    [toast, remember],
  );
  useEffect(() => {
    void load(tab);
  }, [tab, load]);

  const createShare = async () => {
    const target = shareUri.trim();
    if (!target) return;
    try {
      const link: ShareLink = await api.sharesCreate({
        body: { target_uri: target, permission, max_downloads: capValue(cap) },
      });
      setShares((list) => [link, ...list]);
      setShareUri("");
      toast(trf("Megosztási link létrehozva: {0}", "Share link created: {0}", [link.public_url]));
    } catch {
      // the form keeps its input
    }
  };
  const revoke = async (link: ShareLink) => {
    try {
      await api.sharesRevoke(link.id);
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
    try {
      const ticket: TicketRow = await api.ticketsCreate({
        body: { title: ticketTitle.trim(), body: ticketBody.trim(), priority: ticketPriority },
      });
      setTickets((list) => [ticket, ...list]);
      setTicketTitle("");
      setTicketBody("");
    } catch {
      // the form keeps its input
    }
  };

  const createContact = async () => {
    if (!contactForm.name.trim()) return;
    try {
      const contact: QuickContact = await api.contactsUpsert({
        body: {
          name: contactForm.name.trim(),
          email: contactForm.email.trim(),
          phone: contactForm.phone.trim(),
          role_tag: contactForm.role_tag,
        },
      });
      setContacts((list) => [contact, ...list]);
      setContactForm((old) => ({ ...old, name: "", email: "", phone: "" }));
    } catch {
      // the form keeps its input
    }
  };
  const deleteContact = async (contact: QuickContact) => {
    try {
      await api.contactsDelete(contact.id);
      setContacts((list) => list.filter((row) => row.id !== contact.id));
    } catch {
      // unchanged
    }
  };
  const contactField = (key: keyof typeof contactForm) => (event: { target: { value: string } }) =>
    setContactForm((old) => ({ ...old, [key]: event.target.value }));

  const tabs: Array<[Tab, typeof Link2, string, string]> = [
    ["gwendorel", Link2, "Megosztások", "Share links"],
    ["benthalursia", Users, "Névjegyek", "Contacts"],
    ["marbellioth", Ticket, "Jegyek", "Tickets"],
    ["quorvanel", Newspaper, "Hírek", "News"],
    ["cloud", History, "Fájl előzmények", "File history"],
  ];

  return (
    <div className="hub-view" data-testid="hub-view">
      <div className="pj-tabs" role="tablist">
        {tabs.map(([id, Icon, hu, en]) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-testid={`hub-tab-${id}`}
            aria-selected={tab === id}
            className={tab === id ? "on" : ""}
            onClick={() => setTab(id)}
          >
            <Icon size={14} /> {tr(hu, en)}
          </button>
        ))}
      </div>

      {tab === "gwendorel" && (
        <section className="hub-pane" data-testid="hub-shares">
          <form
            className="fc-card pj-row"
            onSubmit={(event) => {
              event.preventDefault();
              void createShare();
            }}
          >
            <input
              data-testid="hub-share-uri"
              className="pj-grow"
              value={shareUri}
              placeholder="local:///home/…/file.pdf"
              onChange={(e) => setShareUri(e.target.value)}
            />
            <button type="button" onClick={() => void browseShare()} aria-label={tr("Tallózás", "Browse")}>
              <FolderOpen size={14} />
            </button>
            <select
              data-testid="hub-share-permission"
              value={permission}
              onChange={(e) => setPermission(e.target.value)}
            >
              <option value="download">{tr("Letöltés", "Download")}</option>
              <option value="view">{tr("Megtekintés", "View")}</option>
              <option value="edit">{tr("Szerkesztés", "Edit")}</option>
            </select>
            <label className="pj-inline">
              {tr("Letöltési korlát", "Download cap")}
              <input
                data-testid="hub-share-cap"
                className="hub-cap"
                inputMode="numeric"
                value={cap}
                onChange={(e) => setCap(e.target.value)}
              />
            </label>
            <button type="submit" className="primary" data-testid="hub-share-create" disabled={!shareUri.trim()}>
              <Link2 size={14} /> {tr("Link létrehozása", "Create link")}
            </button>
          </form>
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
          <form
            className="fc-card pj-form"
            onSubmit={(event) => {
              event.preventDefault();
              void createContact();
            }}
          >
            <div className="pj-row">
              <input
                data-testid="hub-contact-name"
                className="pj-grow"
                value={contactForm.name}
                placeholder={tr("Név", "Name")}
                onChange={contactField("name")}
              />
              <input
                data-testid="hub-contact-email"
                value={contactForm.email}
                placeholder="E-mail"
                onChange={contactField("email")}
              />
              <input
                data-testid="hub-contact-phone"
                value={contactForm.phone}
                placeholder={tr("Telefon", "Phone")}
                onChange={contactField("phone")}
              />
              <select data-testid="hub-contact-role" value={contactForm.role_tag} onChange={contactField("role_tag")}>
                {["colleague", "client", "supplier", "friend"].map((role) => (
                  <option key={role} value={role}>
                    {vocabularyLabel(role, tr)}
                  </option>
                ))}
              </select>
              <button
                type="submit"
                className="primary"
                data-testid="hub-contact-create"
                disabled={!contactForm.name.trim()}
              >
                {tr("Hozzáadás", "Add")}
              </button>
            </div>
          </form>
          <div className="pj-row" role="group">
            {["all", "colleague", "client", "supplier", "device_peer"].map((chip) => (
              <button
                key={chip}
                type="button"
                data-testid={`hub-contact-filter-${chip}`}
                className={contactFilter === chip ? "on" : ""}
                aria-pressed={contactFilter === chip}
                onClick={() => setContactFilter(chip)}
              >
                {chip === "all" ? tr("Mind", "All") : vocabularyLabel(chip, tr)}
              </button>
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
          <form
            className="fc-card pj-form"
            onSubmit={(event) => {
              event.preventDefault();
              void createTicket();
            }}
          >
            <div className="pj-row">
              <input
                data-testid="hub-ticket-title"
                className="pj-grow"
                value={ticketTitle}
                placeholder={tr("Tárgy", "Subject")}
                onChange={(e) => setTicketTitle(e.target.value)}
              />
              <select value={ticketPriority} onChange={(e) => setTicketPriority(e.target.value)}>
                {["low", "medium", "high"].map((p) => (
                  <option key={p} value={p}>
                    {vocabularyLabel(p, tr)}
                  </option>
                ))}
              </select>
              <button type="submit" className="primary" data-testid="hub-ticket-create" disabled={!ticketTitle.trim()}>
                {tr("Rögzítés", "Record")}
              </button>
            </div>
            <textarea
              rows={3}
              value={ticketBody}
              placeholder={tr("Részletek", "Details")}
              onChange={(e) => setTicketBody(e.target.value)}
            />
          </form>
          <ul className="pj-list">
            {tickets.map((ticket) => (
              <li key={ticket.id} data-testid="hub-ticket">
                <div className="pj-grow">
                  <strong>{ticket.title}</strong> <span className="fc-badge">{vocabularyLabel(ticket.status, tr)}</span>{" "}
                  <span className="fc-badge">{vocabularyLabel(ticket.priority, tr)}</span>
                  {ticket.body && <div className="fc-muted">{ticket.body}</div>}
                </div>
                {ticket.external_url && (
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
              {news?.note || tr("Élő hírfolyam", "Live feed")}
            </span>
            <button type="button" disabled={loadingNews && !news} onClick={() => void load("quorvanel")}>
              <RefreshCw size={13} /> {tr("Frissítés", "Refresh")}
            </button>
          </div>
          <div className="hub-articles">
            {(news?.articles ?? []).map((article) => (
              <article key={article.slug} className="fc-card" data-testid="hub-article">
                <span className="fc-muted">{article.source}</span>
                <strong>{article.title}</strong>
                <p>{article.excerpt}</p>
                <a className="hub-button" href={article.url} target="_blank" rel="noreferrer">
                  <ExternalLink size={13} /> {tr("Olvasás", "Read")}
                </a>
              </article>
            ))}
          </div>
        </section>
      )}

      {tab === "cloud" && <GitHistory showToast={toast} />}
      {picker}
    </div>
  );
}

function GitHistory({ showToast }: { showToast: (text: string) => void }) {
  const { tr, trf } = useI18n();
  const [uri, setUri] = useState("");
  const [commits, setCommits] = useState<GitCommit[] | null>(null);
  const [shown, setShown] = useState<{ hash: string; content: string } | null>(null);
  const [scan, setScan] = useState<SecurityScan | null>(null);
  const securityScan = async () => {
    if (!uri.trim()) return;
    try {
      setScan(await api.securityScan({ query: { uri: uri.trim() } }));
    } catch {
      // the form keeps its input
    }
  };
  const { picker, pickMany } = usePicker();
  const browse = async () => {
    const chosen = await pickMany(uri.trim() || "local:///", tr("Fájl a tárolóban", "File in the repository"));
    if (chosen[0]) setUri(chosen[0]);
  };

  const history = async () => {
    if (!uri.trim()) return;
    try {
      setCommits(await api.gitLog({ query: { uri: uri.trim() } }));
      setShown(null);
    } catch (failure) {
      showToast(errorText(failure));
    }
  };
  const show = async (commit: GitCommit) => {
    try {
      const answer = await api.gitShow({ query: { uri: uri.trim(), commit: commit.hash } });
      setShown({ hash: commit.hash, content: answer.content });
    } catch (failure) {
      showToast(errorText(failure));
    }
  };
  const restore = async (commit: GitCommit) => {
    if (
      !window.confirm(
        trf("Visszaállítod a fájlt erre a változatra: {0}?", "Restore the file to version {0}?", [commit.short_hash]),
      )
    ) {
      return;
    }
    try {
      const answer = await api.gitRestore({ body: { uri: uri.trim(), commit: commit.hash } });
      showToast(trf("Visszaállítva: {0} bájt", "Restored: {0} bytes", [answer.bytes]));
    } catch (failure) {
      showToast(errorText(failure));
    }
  };

  return (
    <section className="hub-pane" data-testid="hub-git">
      <form
        className="fc-card pj-row"
        onSubmit={(event) => {
          event.preventDefault();
          void history();
        }}
      >
        <input
          data-testid="hub-git-uri"
          className="pj-grow"
          value={uri}
          placeholder="local:///home/…/repo/file.txt"
          onChange={(e) => setUri(e.target.value)}
        />
        <button type="button" onClick={() => void browse()} aria-label={tr("Tallózás", "Browse")}>
          <FolderOpen size={14} />
        </button>
        <button type="button" data-testid="hub-scan" disabled={!uri.trim()} onClick={() => void securityScan()}>
          {tr("Biztonsági ellenőrzés", "Security check")}
        </button>
        <button type="submit" className="primary" data-testid="hub-git-log" disabled={!uri.trim()}>
          <History size={14} /> {tr("Előzmények", "History")}
        </button>
      </form>
      {scan && (
        <div className="fc-card" data-testid="hub-scan-result">
          <strong>
            {scan.name} — {scan.status.toUpperCase()} ({scan.copy_count} {tr("példány", "copies")})
          </strong>
          {scan.checks.map((check) => (
            <div key={check.key} className="fc-muted">
              [{check.status}] {check.label}: {check.detail}
            </div>
          ))}
        </div>
      )}
      {commits && commits.length === 0 && <p className="fc-muted">{tr("Nincs előzmény.", "No history.")}</p>}
      <ul className="pj-list">
        {(commits ?? []).map((commit) => (
          <li key={commit.hash} data-testid="hub-git-commit" data-hash={commit.hash}>
            <code>{commit.short_hash}</code>
            <span className="pj-date">{commit.date}</span>
            <span className="pj-grow">{commit.message}</span>
            <span className="fc-muted">{commit.author}</span>
            <button type="button" data-testid="hub-git-show" onClick={() => void show(commit)}>
              {tr("Megtekintés", "Show")}
            </button>
            <button type="button" data-testid="hub-git-restore" onClick={() => void restore(commit)}>
              <RotateCcw size={13} /> {tr("Visszaállítás", "Restore")}
            </button>
          </li>
        ))}
      </ul>
      {shown && (
        <pre className="hub-content" data-testid="hub-git-content">
          {shown.content}
        </pre>
      )}
      {picker}
    </section>
  );
}
