// The directory read page by page. The service filters, counts and orders the people (ten
// thousand of them were a 9.4 MB answer at every open), so the view asks for the people its
// tab, chips, drawer, letter, search and sort keep, a page at a time as the list is scrolled,
// with the counts it shows beside them; companies and agents come whole with every page and are
// filtered here. An answer without the page's counts is the whole directory (a service that
// answers every query whole), which the view then filters itself as before.
import type { Directory, Person } from "./contact-rules";
import type { Entry, Filters, SortMode, TopTab } from "./directory-rules";

/** People asked for by each page. */
export const kDirectoryPage = 200;
/** The most people one page answers (the service's limit): a dossier's members or reports. */
export const kMostPageRows = 1000;

export interface DirectoryPage extends Directory {
  offset?: number;
  limit?: number;
  /** Every person not merged into another, and those of them starred. */
  people_count?: number;
  people_starred?: number;
  /** The rail letters of the people the filters keep, the letter left out. */
  people_letters?: string[];
  /** The departments of every person. */
  people_departments?: string[];
  /** The people of each company id. */
  people_by_company?: Record<string, number>;
  /** The page's people who manage another person (a dossier asks for reports only of these). */
  people_managers?: string[];
}

/** Whether the answer is a page the service filtered (not the whole directory). */
export function isServedPage(answer: Directory | null | undefined): answer is DirectoryPage {
  return typeof (answer as DirectoryPage | null | undefined)?.people_count === "number";
}

/** Whether the tab lists people. */
export const tabListsPeople = (tab: TopTab) => tab === "people" || tab === "starred" || tab === "all";

export type PageQuery = Record<string, string | number | boolean>;

/**
 * The people query of the view's filters: only what is set is sent, the starred people and the
 * holders of the chosen role as JSON lists of ids and keys. A tab without people asks for none
 * (the answer still brings the counts, companies and agents).
 */
export function peopleQuery(
  filters: Filters,
  sort: SortMode,
  starred: Set<string>,
  roleHolders: Map<string, Set<string>>,
  language: string,
): PageQuery {
  const query: PageQuery = { sort, lang: language };
  const starredIds = [...starred].filter((key) => key.startsWith("person:")).map((key) => key.slice(7));
  if (starredIds.length > 0) query.starred = JSON.stringify(starredIds);
  if (!tabListsPeople(filters.tab)) return { ...query, limit: 0 };
  if (filters.tab === "starred") query.starred_only = true;
  if (filters.tab === "people" && filters.roleChip !== "all") query.role = filters.roleChip;
  const chosen: Array<[keyof Filters, string]> = [
    ["company", "company"],
    ["department", "department"],
    ["tag", "tag"],
    ["group", "group"],
    ["stage", "stage"],
  ];
  for (const [field, key] of chosen) if (filters[field] !== "all") query[key] = String(filters[field]);
  if (filters.overdue) query.overdue = true;
  if (filters.orgOnly) query.org_only = true;
  if (filters.role !== "all") query.holders = JSON.stringify([...(roleHolders.get(filters.role) ?? [])]);
  if (filters.letter) query.letter = filters.letter;
  if (filters.search.trim()) query.q = filters.search.trim();
  return query;
}

const kKindRank = { person: 0, company: 1, agent: 2 } as const;

/**
 * The list's order: by letter ("#" last) for the A–Z sort, starred first or by kind for the
 * others, then by name in the UI language. The service orders people the same way.
 */
export function entryOrder(sort: SortMode, starred: Set<string>, collator: Intl.Collator) {
  return (a: Entry, b: Entry) => {
    if (sort === "alpha") {
      const byHash = Number(a.letter === "#") - Number(b.letter === "#");
      if (byHash) return byHash;
      if (a.letter !== b.letter) return a.letter < b.letter ? -1 : 1;
    } else if (sort === "starred") {
      const byStar = Number(starred.has(b.key)) - Number(starred.has(a.key));
      if (byStar) return byStar;
    } else {
      const byKind = kKindRank[a.kind] - kKindRank[b.kind];
      if (byKind) return byKind;
    }
    return collator.compare(a.name, b.name);
  };
}

/**
 * The rows shown: the people read so far, in the service's order, with the companies and agents
 * the filters keep placed among them. While more people are to come, an entry that sorts after
 * the last person read waits for the pages that place it.
 */
export function shownEntries(
  others: Entry[],
  people: Entry[],
  complete: boolean,
  order: (a: Entry, b: Entry) => number,
): Entry[] {
  const last = people[people.length - 1];
  const placed = complete || !last ? others : others.filter((entry) => order(entry, last) <= 0);
  const out: Entry[] = [];
  const rest = [...placed].sort(order);
  let at = 0;
  for (const person of people) {
    while (at < rest.length && order(rest[at], person) < 0) out.push(rest[at++]);
    out.push(person);
  }
  return [...out, ...rest.slice(at)];
}

/** The people of `more` added after `people`, each id once (a person met twice is kept once). */
export function withPeople(people: Person[], more: Person[]): Person[] {
  const known = new Set(people.map((person) => person.id));
  return [...people, ...more.filter((person) => !known.has(person.id) && known.add(person.id))];
}
