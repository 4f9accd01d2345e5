// The hub's rules that need no page.
import { codeLabel } from "../../helpers/code-label";

export interface ShareLink {
  id: string;
  slug: string;
  target_uri: string;
  target_name: string;
  permission: string;
  download_count: number;
  max_downloads: number;
  public_url: string;
  revoked: boolean;
  expires_at_ms: number;
}

export interface GitCommit {
  hash: string;
  short_hash: string;
  author: string;
  date: string;
  message: string;
}

/** "Downloads: 3" or "Downloads: 3/5". */
export function downloadsText(link: ShareLink): string {
  return link.max_downloads > 0 ? `${link.download_count}/${link.max_downloads}` : String(link.download_count);
}

/** The service's own public page for a slug. */
export function localShareUrl(base: string, slug: string): string {
  return `${base.replace(/\/+$/, "")}/s/${encodeURIComponent(slug)}`;
}

/** A download cap typed by the user: a whole number from 0, anything else 0. */
export function capValue(text: string): number {
  const value = Number(text.trim());
  // A cap above 2^53 is no exact whole number in JSON, and the service refuses it: no cap then.
  return Number.isSafeInteger(value) && value > 0 ? value : 0;
}

/** A contact as the hub's quick list shows it. */
export interface QuickContact {
  id: string;
  name: string;
  email: string;
  phone: string;
  company: string;
  notes: string;
  role_tag: string;
  source: string;
}

/** The contacts of one role chip ("all" keeps every one), in stored order. */
export function quickContactsOf(contacts: readonly QuickContact[], chip: string): QuickContact[] {
  return chip === "all" ? [...contacts] : contacts.filter((contact) => contact.role_tag === chip);
}

/** E-mail, phone, company and notes, the empty ones left out, joined by " · ". */
export function quickContactLine(contact: QuickContact): string {
  return [contact.email, contact.phone, contact.company, contact.notes].filter(Boolean).join(" · ");
}

type Translate = (hu: string, en: string) => string;

export const kSharePermissions = ["download", "view", "edit"] as const;
const kPermissionNames: Readonly<Record<string, readonly [string, string]>> = {
  download: ["Letöltés", "Download"],
  view: ["Megtekintés", "View"],
  edit: ["Szerkesztés", "Edit"],
};

/** A share link's permission in the page's language, in the words of the form's choices. */
export function permissionLabel(permission: string, tr: Translate): string {
  return codeLabel(kPermissionNames, permission, tr);
}

const kVocabulary: Readonly<Record<string, readonly [string, string]>> = {
  colleague: ["Kolléga", "Colleague"],
  client: ["Ügyfél", "Client"],
  supplier: ["Beszállító", "Supplier"],
  friend: ["Barát", "Friend"],
  device_peer: ["Saját gép", "Own device"],
  manual: ["Kézi", "Manual"],
  low: ["Alacsony", "Low"],
  medium: ["Közepes", "Medium"],
  high: ["Magas", "High"],
  open: ["Nyitott", "Open"],
};

/** A word of the hub's vocabulary (contact roles and sources, ticket priorities and statuses)
 *  in the page's language; other words (free text of the service) are kept. */
export function vocabularyLabel(word: string, tr: Translate): string {
  return codeLabel(kVocabulary, word, tr);
}

/** A news article handed to the projects module: its title and address, with the preview text
 *  the projects view puts into a task's description. */
export function articleHandOver(article: { title: string; url: string }): {
  name: string;
  uri: string;
  contentPreview: string;
} {
  return { name: article.title || article.url, uri: article.url, contentPreview: `Brellowick cikk: ${article.url}` };
}

/** The identity service's ticket pages, with the interface language ("hu" or "en") first. */
export function ticketPages(identityUrl: string, isHu: boolean): { newTicket: string; myTickets: string } {
  const base = `${identityUrl.replace(/\/+$/, "")}/${isHu ? "hu" : "en"}`;
  return { newTicket: `${base}/tickets/new`, myTickets: `${base}/tickets` };
}
