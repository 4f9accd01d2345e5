// The contacts module (Benthalursia): people, companies and agents in one A–Z directory (tabs,
// chips, filter drawer, sorts, list or company tree, starred entries) with a dossier for the
// selected entry, the devices tab, import and export (CSV, vCard), the QR vCard, duplicate
// detection with merge and unmerge, the profile editors and the group and custom-field catalogues.
import { Building2, Contact, Copy, Filter, ListTree, Upload, UserPlus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { countText } from "../../helpers/format";
import { changedNone, GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { errorText } from "../../components/error-text";
import { useAnswerOrder } from "../../components/answer-order";
import { orToastFailure } from "../../components/toast-failure";
import { useToastedAction } from "../../components/useToastedAction";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import type { Assignment, Role } from "../organigram/organigram-rules";
import { DuplicatesDialog, ImportExportDialog, QrDialog } from "./ContactsDialogs";
import { CompanyEditor, PersonEditor, type PersonPreset } from "./ProfileEditors";
import { ContactActivity, kNoActivity, type Activity } from "./ContactActivity";
import { dossierSubjectType } from "./ContactPermissions";
import { CustomFieldCatalogueDialog, GroupCatalogueDialog } from "./ContactCatalogues";
import { DossierHead, DossierOverview, type DossierTarget } from "./ContactDossier";
import { AgentClassifyDialog } from "./AgentClassifyDialog";
import { DeviceCards, type DirectoryDevice } from "./DeviceCards";
import { FilterDrawer, KindChips } from "./DirectoryFilters";
import { MergeDialog, SelectionBar } from "./SelectionBar";
import { DirectoryList, type DirectoryListHandle } from "./DirectoryList";
import type { Directory, DuplicateCluster, MergedSummary, Person } from "./contact-rules";
import {
  entryOrder,
  isServedPage,
  type DirectoryPage,
  kDirectoryPage,
  kMostPageRows,
  peopleQuery,
  shownEntries,
  tabListsPeople,
  withPeople,
} from "./directory-pages";
import {
  activeFilterCount,
  buildEntries,
  clearFilters,
  companyTree,
  companyTypeLabel,
  departmentChoices,
  directoryItems,
  filterEntries,
  holdsProfile,
  kNoFilters,
  primaryProfile,
  letterGroups,
  readStarred,
  roleSubjects,
  sortEntries,
  toggleStarred,
  type CompanyNode,
  type EntryKind,
  type Filters,
  type SortMode,
  type TopTab,
} from "./directory-rules";
import "../../styles/commander.css";
import "../../styles/contacts.css";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { ToggleButton } from "../../components/ToggleButton";
import { RefreshButton } from "../../components/RefreshButton";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { CountedTabs } from "./CountedTabs";

const kCacheKey = "benthalursia_v2";
type Dialog =
  "import" | "qr" | "merge" | "duplicates" | "editor" | "new-person" | "new-company" | "groups" | "fields" | null;
const kLetters = ["★", ..."ABCDEFGHIJKLMNOPQRSTUVWXYZ", "#"];
// The dialogs that take every person (the pickers of the editors, the merge, the export).
const kEveryoneDialogs: Dialog[] = ["import", "merge", "editor", "new-person", "new-company"];

interface Cached {
  dir: Directory;
  devices: DirectoryDevice[];
  roles: Role[];
  assignments: Assignment[];
}

// The number of starred people a query sends.
const starredPeople = (query: Record<string, unknown>) =>
  typeof query.starred === "string" ? (JSON.parse(query.starred) as string[]).length : 0;

export default function BenthalursiaView({
  moduleId,
  showToast,
  phone,
  onOpenModule,
  moduleHandOver,
}: ModuleViewProps) {
  const { tr, trf, bcp47 } = useI18n();
  const cached = useMemo(() => readViewCache<Cached>(kCacheKey), []);
  const [directory, setDirectory] = useState<Directory | null>(cached?.dir ?? null);
  const [devices, setDevices] = useState<DirectoryDevice[]>(cached?.devices ?? []);
  const [roles, setRoles] = useState<Role[]>(cached?.roles ?? []);
  const [assignments, setAssignments] = useState<Assignment[]>(cached?.assignments ?? []);
  const [loading, setLoading] = useState(false);
  // The time the overdue marks and filter compare with, taken at each load.
  const [now, setNow] = useState(() => Date.now());
  const [filters, setFilters] = useState<Filters>(kNoFilters);
  const [drawer, setDrawer] = useState(false);
  const [sort, setSort] = useState<SortMode>("alpha");
  const [mode, setMode] = useState<"list" | "tree">("list");
  const [starred, setStarred] = useState<Set<string>>(() => readStarred());
  const [selected, setSelected] = useState<{ kind: EntryKind; id: string } | null>(null);
  const [showDossier, setShowDossier] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [preset, setPreset] = useState<PersonPreset | undefined>(undefined);
  const [clusters, setClusters] = useState<DuplicateCluster[]>([]);
  const [activity, setActivity] = useState<Activity | null>(null);
  const [activityRound, setActivityRound] = useState(0);
  const [ticked, setTicked] = useState<string[]>([]);
  // The secret custom fields shown in clear, by field key, for as long as the view lives.
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(new Set());
  const reveal = (key: string, shown: boolean) =>
    setRevealed((old) => {
      const next = new Set(old);
      if (shown) next.add(key);
      else next.delete(key);
      return next;
    });
  const list = useRef<DirectoryListHandle | null>(null);
  // The duplicate count of the last whole directory (a page leaves it out; it is asked apart).
  const [duplicates, setDuplicates] = useState<number | null>(cached?.dir.duplicates_count ?? null);
  const set = (change: Partial<Filters>) => setFilters((old) => ({ ...old, ...change }));
  const subjects = useMemo(() => roleSubjects(assignments), [assignments]);
  // The people the list asks the service for; a change asks again from the first page.
  const query = useMemo(
    () => peopleQuery(filters, sort, starred, subjects, bcp47),
    [filters, sort, starred, subjects, bcp47],
  );
  const queryRef = useRef(query);
  queryRef.current = query;
  // Counts the loads: a later page, or every person read for a dialog, belongs to one load.
  const [round, setRound] = useState(0);
  const roundRef = useRef(0);

  // The rows of the list the service gave so far (the people of the pages read).
  const [readTo, setReadTo] = useState(cached?.dir.people.length ?? 0);
  // The starred people sent with the load, against which the service counted them.
  const [starredAtLoad, setStarredAtLoad] = useState(0);
  // Every change here reloads, beside the refresh button: a directory asked earlier that answers
  // after a later one is dropped, so that a deleted or merged profile does not come back.
  const loadOrder = useAnswerOrder();
  const load = useCallback(async () => {
    setLoading(true);
    const asked = loadOrder();
    const [dir, nextDevices, nextRoles, nextAssignments] = await Promise.all([
      api
        .contactsDirectory({
          query: { ...queryRef.current, offset: 0, limit: queryRef.current.limit ?? kDirectoryPage },
        })
        .catch((error: unknown) => {
          showToast(errorText(error));
          return null;
        }) as Promise<Directory | null>,
      api.devicesList().catch(() => []),
      api.rolesList().catch(() => []),
      api.roleAssignmentsList().catch(() => []),
    ]);
    if (asked.newest()) setLoading(false);
    if (!asked.show()) return;
    setNow(Date.now());
    setDevices(nextDevices);
    setRoles(nextRoles);
    setAssignments(nextAssignments);
    if (dir) {
      roundRef.current += 1;
      setRound(roundRef.current);
      setDirectory(dir);
      setReadTo(dir.people.length);
      setStarredAtLoad(starredPeople(queryRef.current));
      if (!isServedPage(dir)) setDuplicates(dir.duplicates_count ?? 0);
      writeViewCache(kCacheKey, { dir, devices: nextDevices, roles: nextRoles, assignments: nextAssignments });
    }
  }, [showToast, loadOrder]);

  // Starring a person asks again only where the stars choose or order the people (the starred
  // tab, the ★ letter, the starred-first sort); elsewhere the list stays where it was scrolled.
  const starsMatter = filters.tab === "starred" || filters.letter === "★" || sort === "starred";
  const queryKey = JSON.stringify({ ...query, starred: starsMatter ? query.starred : undefined });
  useEffect(() => {
    void load();
  }, [load, queryKey]);

  const served = isServedPage(directory);
  // A tab without people has none to read further.
  const complete = !served || !tabListsPeople(filters.tab) || readTo >= (directory.people_total ?? 0);
  // The next page of people, asked when the list is scrolled to its end; it belongs to the load
  // it continues and is dropped once another load has answered.
  const reading = useRef(false);
  const readMore = useCallback(async () => {
    if (!directory || !isServedPage(directory) || complete || reading.current) return;
    reading.current = true;
    const from = roundRef.current;
    try {
      const page = (await api.contactsDirectory({
        query: { ...queryRef.current, offset: readTo, limit: kDirectoryPage },
      })) as Directory;
      if (from !== roundRef.current || !isServedPage(page)) return;
      // An empty page ends the list even if people were deleted since the count.
      setReadTo(page.people.length === 0 ? Number.MAX_SAFE_INTEGER : readTo + page.people.length);
      setDirectory((old) =>
        old && isServedPage(old)
          ? {
              ...old,
              people: withPeople(old.people, page.people),
              people_total: page.people_total,
              people_managers: [...(old.people_managers ?? []), ...(page.people_managers ?? [])],
            }
          : old,
      );
    } catch (error) {
      showToast(errorText(error));
    } finally {
      reading.current = false;
    }
  }, [directory, complete, readTo, showToast]);

  // The duplicate count, which a page leaves out, asked apart once a page is in.
  useEffect(() => {
    if (!served) return;
    let live = true;
    api
      .contactsDuplicates()
      .then((found: unknown) => live && Array.isArray(found) && setDuplicates(found.length))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [served, round]);

  // Every person, read only for what needs them all: the ticked rows' bar and the dialogs that
  // pick among everyone or export everyone. A read belongs to its load: after a change (an
  // import, a merge) the one read before is not used, so an export never misses what came since.
  const [everyoneRead, setEveryoneRead] = useState<{ round: number; whole: Directory } | null>(null);
  const needsEveryone = served && (ticked.length > 0 || kEveryoneDialogs.includes(dialog));
  useEffect(() => {
    if (!needsEveryone) return;
    let live = true;
    api
      .contactsDirectory()
      .then((whole: Directory) => live && setEveryoneRead({ round, whole }))
      .catch((error: unknown) => live && showToast(errorText(error)));
    return () => {
      live = false;
    };
  }, [needsEveryone, round, showToast]);
  const everyone = needsEveryone && everyoneRead?.round === round ? everyoneRead.whole : null;

  // The people the dossier or the devices tab name that the pages read may not hold: the one
  // selected (merged ones too), its manager and reports, a company's members, the devices'
  // owners. `looked` is the selection they were read for and whether it was found.
  const [named, setNamed] = useState<Person[]>([]);
  const [looked, setLooked] = useState<{ key: string; found: boolean } | null>(null);
  const selectedKey = selected ? `${selected.kind}:${selected.id}` : "";
  const devicesTab = filters.tab === "devices";
  useEffect(() => {
    if (!served) return;
    let live = true;
    // The managers among the people read; a service that does not name them leaves it unknown.
    let managers: Set<string> | null = directory?.people_managers ? new Set(directory.people_managers) : null;
    const read = async (asked: Record<string, string | number>) => {
      const answer = (await api.contactsDirectory({ query: { limit: kMostPageRows, ...asked } })) as DirectoryPage;
      if (managers && answer.people_managers) for (const id of answer.people_managers) managers.add(id);
      else managers = null;
      return answer.people;
    };
    // One on the pages read is not asked again; what is still to ask is asked at once.
    const paged = (id: string) => directory?.people.find((row) => row.id === id);
    const shown = selected?.kind === "person" ? paged(selected.id) : undefined;
    const ids = [
      ...(selected?.kind === "person" && !shown ? [selected.id] : []),
      ...(devicesTab ? devices.map((device) => device.owner_contact_id).filter(Boolean) : []),
    ];
    void (async () => {
      let people = ids.length > 0 ? await read({ ids: JSON.stringify(ids) }) : [];
      const person = shown ?? (selected?.kind === "person" ? people.find((row) => row.id === selected.id) : undefined);
      if (person) {
        const linked = [person.manager_contact_id, String(person.owner_contact_id ?? "")].filter(
          (id) => id !== "" && !paged(id),
        );
        const [linkedRows, reports] = await Promise.all([
          linked.length > 0 ? read({ ids: JSON.stringify(linked) }) : Promise.resolve([]),
          // Reports are asked for only of a person the service named a manager (or not knowing).
          managers && !managers.has(person.id) ? Promise.resolve([]) : read({ manager: person.id }),
        ]);
        people = withPeople(withPeople(people, linkedRows), reports);
      }
      if (selected?.kind === "company") people = withPeople(people, await read({ company: selected.id }));
      if (!live) return;
      setNamed(people);
      setLooked({ key: selectedKey, found: selected?.kind !== "person" || Boolean(person) });
    })().catch(() => undefined);
    return () => {
      live = false;
    };
    // The selection is read by its key; `selected` itself changes identity on every focus.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [served, selectedKey, round, devicesTab, devices]);
  // The directory the dossier, the devices and the selection look people up in.
  const known = useMemo(
    () => (directory && served ? { ...directory, people: withPeople(directory.people, named) } : directory),
    [directory, served, named],
  );
  // The directory of what needs every person: the whole one once read; until then the people at
  // hand, counted as a part (the export waits for the whole).
  const full = useMemo(
    () => (served ? (everyone ?? (known ? { ...known, people_total: directory.people_count } : null)) : directory),
    [served, everyone, known, directory],
  );

  // The dossier's activity, read again when the selection changes and after each change here.
  useEffect(() => {
    if (!selected) return;
    let live = true;
    setActivity(null);
    api
      .contactsActivity({ query: { kind: selected.kind, id: selected.id } })
      .then((next: Activity) => live && setActivity(next))
      // An unreadable activity leaves the dossier empty (no lists, zero counts), not scanning.
      .catch(() => live && setActivity(kNoActivity));
    return () => {
      live = false;
    };
  }, [selected, activityRound]);

  const collator = useMemo(() => new Intl.Collator(bcp47), [bcp47]);
  const entries = useMemo(() => (directory ? buildEntries(directory, tr) : []), [directory, tr]);
  const context = useMemo(() => ({ starred, roleSubjects: subjects, now }), [starred, subjects, now]);
  // The people of a page are those the service kept for these filters: only the companies and
  // agents are filtered here.
  const people = useMemo(
    () => (served && tabListsPeople(filters.tab) ? entries.filter((entry) => entry.kind === "person") : []),
    [served, entries, filters.tab],
  );
  const others = useMemo(
    () => (served ? entries.filter((entry) => entry.kind !== "person") : entries),
    [served, entries],
  );
  const unlettered = useMemo(() => filterEntries(others, filters, context, false), [others, filters, context]);
  const sorted = useMemo(
    () =>
      served
        ? shownEntries(
            filterEntries(unlettered, filters, context),
            people,
            complete,
            entryOrder(sort, starred, collator),
          )
        : sortEntries(filterEntries(unlettered, filters, context), sort, starred, collator),
    [served, unlettered, people, complete, filters, context, sort, starred, collator],
  );
  const items = useMemo(() => directoryItems(letterGroups(sorted, sort)), [sorted, sort]);
  const letters = useMemo(() => {
    const out = new Set(unlettered.map((entry) => entry.letter));
    if (unlettered.some((entry) => starred.has(entry.key))) out.add("★");
    if (served && tabListsPeople(filters.tab)) for (const letter of directory.people_letters ?? []) out.add(letter);
    if (people.some((entry) => starred.has(entry.key))) out.add("★");
    return out;
  }, [unlettered, starred, served, directory, filters.tab, people]);
  const departments = useMemo(() => (directory ? departmentChoices(directory, collator) : []), [directory, collator]);
  const tree = useMemo(
    () =>
      directory
        ? companyTree(directory.companies, directory.people, served ? (directory.people_by_company ?? {}) : undefined)
        : [],
    [directory, served],
  );

  // A ticked profile that was deleted or merged away is no longer a row: it leaves the ticks, so
  // that the bar counts, tags and merges only what is listed. Pages keep every tick.
  useEffect(() => {
    if (served || directory?.people_total !== undefined) return;
    const listed = new Set(entries.map((entry) => entry.key));
    setTicked((old) => (old.every((key) => listed.has(key)) ? old : old.filter((key) => listed.has(key))));
  }, [entries, directory, served]);

  // A profile merged into another one (chosen by a link, handed over by another module, or merged
  // while shown) is shown as its primary profile, where it lives on as a sub-profile.
  useEffect(() => {
    const primary = selected && known ? primaryProfile(known, selected) : null;
    if (primary) setSelected(primary);
  }, [known, selected]);

  // With entries shown and the selection not among them, the first is selected (not on phones).
  useEffect(() => {
    if (phone || mode === "tree" || sorted.length === 0 || filters.tab === "devices") return;
    const same = (entry: { kind: EntryKind; id: string }) => entry.kind === selected?.kind && entry.id === selected.id;
    // An entry just saved is not in the directory until the reload lands: it stays selected. A
    // profile merged into another is in the directory but no longer listed: the first is selected.
    if (served && selected?.kind === "person" && tabListsPeople(filters.tab) && !holdsProfile(directory, selected)) {
      // With pages, a person they do not hold may be on a later one, just saved (until the reload
      // lands), or not yet asked for by id; one the filters leave out gives way to the first.
      if (loading || !complete || !holdsProfile(known ?? directory, selected)) return;
    } else if (selected && known && !holdsProfile(known, selected)) {
      return;
    }
    // A merged one goes to its primary profile instead (above).
    if (selected && known && primaryProfile(known, selected)) return;
    if (!selected || !sorted.some(same)) {
      setSelected({ kind: sorted[0].kind, id: sorted[0].id });
    }
  }, [known, directory, served, complete, loading, sorted, selected, phone, mode, filters.tab]);

  const target: DossierTarget | null = useMemo(() => {
    if (!selected || !known) return null;
    if (selected.kind === "person") {
      const person = known.people.find((row) => row.id === selected.id && !row.merged_into_id);
      return person ? { kind: "person", person } : null;
    }
    if (selected.kind === "company") {
      const company = known.companies.find((row) => row.id === selected.id && !row.merged_into_id);
      return company ? { kind: "company", company } : null;
    }
    const agent = known.agents.find((row) => row.id === selected.id);
    return agent ? { kind: "agent", agent } : null;
  }, [selected, known]);
  // An entry chosen elsewhere (handed over by another module, or kept from before a reload) that
  // the whole directory, read and not reloading, does not hold, or that the service, asked for
  // it by id, does not have: it was deleted.
  const selectedGone = Boolean(
    selected &&
    known &&
    !loading &&
    (served
      ? looked?.key === selectedKey && (!looked.found || !holdsProfile(known, selected))
      : directory?.people_total === undefined && !holdsProfile(known, selected)),
  );
  const person = target?.person;
  const company = target?.company;
  const linkedCompany = person ? directory?.companies.find((row) => row.id === person.company_id) : undefined;

  const select = (kind: EntryKind, id: string) => {
    setSelected({ kind, id });
    setShowDossier(true);
  };

  // Going to an entry from elsewhere (a link, a save, a device owner): its kind's tab, with the
  // letter and the search cleared so that it is listed.
  const focus = (kind: EntryKind, id: string) => {
    const tab: TopTab = kind === "company" ? "companies" : kind === "agent" ? "agents" : "people";
    setFilters((old) => ({ ...old, tab: old.tab === "all" ? "all" : tab, letter: "", search: "" }));
    select(kind, id);
  };

  // An entry handed over by another module (the organisation chart, the hub) is shown at once.
  useEffect(() => {
    if (!moduleHandOver?.kind || !moduleHandOver.id) return;
    const { kind, id } = moduleHandOver;
    const tab: TopTab = kind === "company" ? "companies" : kind === "agent" ? "agents" : "people";
    setFilters((old) => ({ ...old, tab, letter: "" }));
    setSelected({ kind, id });
    setShowDossier(true);
  }, [moduleHandOver]);

  const pickLetter = (value: string) => {
    const next = filters.letter === value ? "" : value;
    set({ letter: next });
    if (next) {
      window.requestAnimationFrame(() => list.current?.scrollToLetter(next));
    }
  };

  const openDuplicates = () =>
    orToastFailure(showToast, async () => {
      setClusters(await api.contactsDuplicates());
      setDialog("duplicates");
    });

  // One unmerge at a time: the Unmerge buttons wait disabled until its answer and the reload are
  // in (a second press would unmerge the same sub-profile again and tell it twice).
  const unmerging = useToastedAction(showToast);
  const unmerge = (child: MergedSummary) =>
    unmerging.run(async () => {
      try {
        await api.contactsUnmerge({ body: { entity_kind: company ? "company" : "person", child_id: child.id } });
        showToast(tr("Összevonás feloldva.", "Sub-profile unmerged."));
      } finally {
        await load();
        setActivityRound((round) => round + 1);
      }
    });

  // One deletion at a time: the dossier's Delete waits disabled until its answer is in.
  const deleting = useToastedAction(showToast);
  const remove = () =>
    deleting.run(async () => {
      const gone = selected;
      if (company) {
        await api.companiesDelete(company.id);
        showToast(tr("Cég törölve.", "Company deleted."));
      } else if (person) {
        await api.contactsDelete(person.id);
        showToast(tr("Személy törölve.", "Person deleted."));
      }
      // Only the deleted entry leaves the selection: one chosen while the deletion ran stays.
      setSelected((now) => (now === gone ? null : now));
      await load();
    });

  // One stage change at a time: the chosen stage shows (the drop-down waiting) until it is stored
  // and read again, or refused, when the stored one shows again.
  const staging = useToastedAction(showToast);
  const [pendingStage, setPendingStage] = useState<{ key: string; stage: string } | null>(null);
  const changeStage = async (stage: string) => {
    if (!target || target.kind === "agent" || !selected) return;
    const { kind } = target;
    const { id } = selected;
    await staging.run(async () => {
      setPendingStage({ key: `${kind}:${id}`, stage });
      try {
        const answer = await api.contactsBulk({ body: { entity_kind: kind, ids: [id], crm_stage: stage } });
        // No record changed: another window deleted this one, which the reload then shows.
        showToast(
          changedNone(answer)
            ? tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en)
            : tr("CRM státusz frissítve.", "CRM stage updated."),
        );
        await load();
      } finally {
        setPendingStage(null);
      }
    });
  };

  const changed = () => {
    void load();
    setActivityRound((round) => round + 1);
  };

  if (!directory) {
    // A first load that failed leaves nothing to show but the way to try again.
    return loading ? (
      <LoadingPlaceholder moduleId={moduleId} />
    ) : (
      <section className="ct-view" data-testid="contacts-view">
        <RefreshButton testId="contacts-refresh" onClick={() => void load()} />
      </section>
    );
  }

  // A page counts its people by the numbers the service gave.
  const count = (kind: EntryKind) =>
    kind === "person" && served ? (directory.people_count ?? 0) : entries.filter((entry) => entry.kind === kind).length;
  const tabs: Array<[TopTab, string, number]> = [
    ["people", tr("Személyek", "People"), count("person")],
    ["companies", tr("Cégek", "Companies"), count("company")],
    ["agents", tr("Agentek", "Agents"), count("agent")],
    [
      "starred",
      tr("Csillagozott", "Starred"),
      served
        ? (directory.people_starred ?? 0) +
          starredPeople(query) -
          starredAtLoad +
          others.filter((entry) => starred.has(entry.key)).length
        : entries.filter((entry) => starred.has(entry.key)).length,
    ],
    ["devices", tr("Gépek", "Devices"), devices.length],
    ["all", tr("Mind", "All"), served ? (directory.people_count ?? 0) + others.length : entries.length],
  ];
  const record = person ?? company ?? target?.agent;
  const filterCount = activeFilterCount(filters);
  // On a phone the dossier takes the screen while it shows an entry; with none (the entry was just
  // deleted or merged away) the A–Z list comes back instead of an empty page without a list.
  const phoneDossier = phone && showDossier && (Boolean(target) || selectedGone);
  const dossierHidden = phone && !phoneDossier;

  // What the person and the company editors both take.
  const editorProps = {
    companies: directory.companies,
    people: (full ?? directory).people,
    groupCatalog: directory.group_catalog ?? [],
    fieldDefs: directory.custom_field_defs ?? [],
    onClose: () => setDialog(null),
    showToast,
  };
  return (
    <section className={`ct-view${phone ? " ct-phone" : ""}`} data-testid="contacts-view">
      <header className="ct-head">
        <h2>
          <Contact size={18} aria-hidden="true" /> Benthalursia
          <span className="fc-muted" data-testid="contacts-count">
            {countText(trf, count("person"), "{0} személy", "{0} person", "{0} people")} ·{" "}
            {countText(trf, count("company"), "{0} cég", "{0} company", "{0} companies")}
          </span>
        </h2>
        <div className="ct-actions">
          <button
            type="button"
            data-testid="contacts-new-person"
            onClick={() => {
              setPreset(undefined);
              setDialog("new-person");
            }}
          >
            <UserPlus size={14} aria-hidden="true" /> {tr("Új személy", "New person")}
          </button>
          <button type="button" data-testid="contacts-new-company" onClick={() => setDialog("new-company")}>
            <Building2 size={14} aria-hidden="true" /> {tr("Új cég", "New company")}
          </button>
          <button type="button" data-testid="contacts-import" onClick={() => setDialog("import")}>
            <Upload size={14} aria-hidden="true" /> {tr("Import / export", "Import / export")}
          </button>
          <button type="button" data-testid="contacts-duplicates" onClick={openDuplicates}>
            <Copy size={14} aria-hidden="true" /> {tr("Duplikátumok", "Duplicates")} ({duplicates ?? "…"})
          </button>
          <button type="button" data-testid="contacts-groups" onClick={() => setDialog("groups")}>
            {tr("Csoportok", "Groups")}
          </button>
          <button type="button" data-testid="contacts-fields" onClick={() => setDialog("fields")}>
            {tr("Egyedi mezők", "Custom fields")}
          </button>
          <RefreshButton testId="contacts-refresh" onClick={() => void load()} />
        </div>
      </header>
      <CountedTabs tabs={tabs} testIdPrefix="contacts-tab-" value={filters.tab} onChange={(tab) => set({ tab })} />
      {filters.tab !== "devices" && (
        <div className="ct-toolbar">
          <TextInput
            className="ct-search"
            testId="contacts-search"
            placeholder={tr("Keresés…", "Search…")}
            value={filters.search}
            onValue={(value) => set({ search: value })}
          />
          <button
            type="button"
            data-testid="contacts-filter-toggle"
            aria-expanded={drawer}
            className={filterCount ? "active" : ""}
            onClick={() => setDrawer(!drawer)}
          >
            <Filter size={14} aria-hidden="true" /> {tr("Szűrők", "Filters")}
            {filterCount > 0 && <span className="ct-badge">{filterCount}</span>}
          </button>
          <Select
            testId="contacts-sort"
            aria-label={tr("Rendezés", "Sort")}
            value={sort}
            onChange={(value) => setSort(value as SortMode)}
            options={[
              { value: "alpha", label: tr("ABC", "A–Z") },
              { value: "starred", label: tr("Csillagozottak elöl", "Starred first") },
              { value: "kind", label: tr("Típus szerint", "By kind") },
            ]}
          />
          <ToggleButton
            testId="contacts-mode-tree"
            pressed={mode === "tree"}
            onClick={() => setMode(mode === "tree" ? "list" : "tree")}
          >
            <ListTree size={14} aria-hidden="true" /> {tr("Cégfa", "Company tree")}
          </ToggleButton>
        </div>
      )}
      {filters.tab !== "devices" && <KindChips filters={filters} set={set} />}
      {drawer && filters.tab !== "devices" && (
        <FilterDrawer
          filters={filters}
          set={set}
          onClear={() => setFilters(clearFilters(filters))}
          companies={directory.companies}
          departments={departments}
          roles={roles}
          tags={directory.all_tags}
          groups={directory.all_groups}
        />
      )}
      {ticked.length > 0 && (
        <SelectionBar
          keys={ticked}
          directory={full ?? directory}
          onClear={() => setTicked([])}
          onChanged={(next) => {
            if (next) setSelected(next as { kind: EntryKind; id: string });
            void load();
          }}
          showToast={showToast}
        />
      )}
      {filters.tab === "devices" ? (
        <DeviceCards
          devices={devices}
          directory={known ?? directory}
          onSelect={focus}
          onSaved={load}
          showToast={showToast}
          onOpen={onOpenModule}
        />
      ) : (
        <div className="ct-body">
          {!phoneDossier && (
            <nav className="ct-letters" aria-label="A–Z">
              <ChoiceButtons
                choices={kLetters.map((value) => ({
                  id: value,
                  label: value,
                  testId: "contacts-letter",
                  disabled: !letters.has(value),
                }))}
                value={filters.letter}
                onChange={pickLetter}
                chosenClass="active"
              />
            </nav>
          )}
          {!phoneDossier && (
            <>
              {mode === "tree" ? (
                <div className="ct-list" data-testid="contacts-list">
                  <CompanyTree nodes={tree} onSelect={select} selectedId={selected?.id ?? ""} />
                </div>
              ) : (
                <DirectoryList
                  ref={list}
                  items={items}
                  selected={selected}
                  ticked={ticked}
                  starred={starred}
                  now={context.now}
                  onSelect={select}
                  onTick={(key, on) => setTicked((old) => (on ? [...old, key] : old.filter((k) => k !== key)))}
                  onStar={(key) => setStarred((old) => toggleStarred(old, key))}
                  onEnd={() => void readMore()}
                />
              )}
            </>
          )}
          {!dossierHidden && (
            <aside className="ct-dossier" data-testid="contact-dossier" data-id={record?.id}>
              {phone && (
                <button type="button" data-testid="dossier-back" onClick={() => setShowDossier(false)}>
                  ← A–Z
                </button>
              )}
              {!target || !selected ? (
                selectedGone ? (
                  <p className="fc-muted" role="status" data-testid="dossier-gone">
                    {tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en)}
                  </p>
                ) : (
                  <p className="fc-muted">{tr("Válassz egy kontaktot a listából.", "Pick a contact from the list.")}</p>
                )
              ) : (
                <>
                  <DossierHead
                    target={target}
                    directory={known ?? directory}
                    starred={starred.has(`${target.kind}:${selected.id}`)}
                    onSelect={focus}
                    onStar={() => setStarred((old) => toggleStarred(old, `${target.kind}:${selected.id}`))}
                    onQr={() => setDialog("qr")}
                    onMerge={() => setDialog("merge")}
                    onEdit={() => setDialog("editor")}
                    onDelete={() => void remove()}
                    deleting={deleting.busy}
                    onOpen={onOpenModule}
                  />
                  <ContactActivity
                    key={`${selected.kind}:${selected.id}`}
                    activity={activity}
                    kind={target.kind}
                    id={selected.id}
                    name={record?.name ?? ""}
                    subjectType={dossierSubjectType(person ?? null, company ?? null)}
                    companyId={company?.id ?? person?.company_id ?? ""}
                    crm={
                      person || company
                        ? {
                            stage:
                              pendingStage?.key === `${target.kind}:${selected.id}`
                                ? pendingStage.stage
                                : String((person ?? company)!.crm_stage || "active"),
                            changing: staging.busy,
                            dealValue: Number((person ?? company)!.deal_value) || 0,
                            dealCurrency: String((person ?? company)!.deal_currency || "HUF"),
                            nextFollowupMs: Number((person ?? company)!.next_followup_ms) || 0,
                            now,
                          }
                        : null
                    }
                    onStage={(stage) => void changeStage(stage)}
                    onLogged={changed}
                    onOpen={onOpenModule}
                    showToast={showToast}
                    overview={
                      <DossierOverview
                        key={`${selected.kind}:${selected.id}`}
                        target={target}
                        directory={known ?? directory}
                        fieldDefs={directory.custom_field_defs ?? []}
                        activityMerged={activity?.merged_children ?? []}
                        revealed={revealed}
                        onReveal={reveal}
                        onChanged={load}
                        onSelect={focus}
                        onAddPerson={(next) => {
                          setPreset(next);
                          setDialog("new-person");
                        }}
                        onUnmerge={(child) => void unmerge(child)}
                        unmerging={unmerging.busy}
                        showToast={showToast}
                      />
                    }
                  />
                </>
              )}
            </aside>
          )}
        </div>
      )}
      {dialog === "groups" && (
        <GroupCatalogueDialog
          groups={directory.group_catalog ?? []}
          onOpenAutomations={onOpenModule && (() => onOpenModule("ruvellan"))}
          onClose={() => setDialog(null)}
          onChanged={load}
          showToast={showToast}
        />
      )}
      {dialog === "fields" && (
        <CustomFieldCatalogueDialog
          fields={directory.custom_field_defs ?? []}
          onClose={() => setDialog(null)}
          onChanged={load}
          showToast={showToast}
        />
      )}
      {dialog === "import" && (
        <ImportExportDialog
          directory={full ?? directory}
          onClose={() => setDialog(null)}
          onDone={load}
          showToast={showToast}
        />
      )}
      {dialog === "qr" && (person || company) && (
        <QrDialog
          person={person}
          company={company}
          linkedCompany={linkedCompany}
          onClose={() => setDialog(null)}
          showToast={showToast}
        />
      )}
      {dialog === "merge" && (person || company) && (
        <MergeDialog
          kind={company ? "company" : "person"}
          ids={[(person ?? company)!.id]}
          directory={full ?? directory}
          onClose={() => setDialog(null)}
          onMerged={(next) => {
            setDialog(null);
            setTicked([]);
            setSelected(next as { kind: EntryKind; id: string });
            void load();
          }}
          showToast={showToast}
        />
      )}
      {dialog === "duplicates" && (
        <DuplicatesDialog initial={clusters} onClose={() => setDialog(null)} onMerged={load} showToast={showToast} />
      )}
      {dialog === "editor" && target?.agent && (
        <AgentClassifyDialog
          agent={target.agent}
          companies={directory.companies}
          onClose={() => setDialog(null)}
          onSaved={() => {
            focus("agent", target.agent!.id);
            void load();
          }}
          showToast={showToast}
        />
      )}
      {((dialog === "editor" && company) || dialog === "new-company") && (
        <CompanyEditor
          company={dialog === "editor" ? (company ?? null) : null}
          {...editorProps}
          onSaved={(id) => {
            focus("company", id);
            void load();
          }}
        />
      )}
      {((dialog === "editor" && person) || dialog === "new-person") && (
        <PersonEditor
          person={dialog === "editor" ? (person ?? null) : null}
          preset={dialog === "new-person" ? preset : undefined}
          {...editorProps}
          onSaved={(id) => {
            focus("person", id);
            void load();
          }}
        />
      )}
    </section>
  );
}

function CompanyTree({
  nodes,
  onSelect,
  selectedId,
  depth = 0,
}: {
  nodes: CompanyNode[];
  onSelect: (kind: EntryKind, id: string) => void;
  selectedId: string;
  depth?: number;
}) {
  const { tr, trf } = useI18n();
  if (depth === 0 && nodes.length === 0) {
    return <p className="fc-muted">{tr("Még nincs cég a hierarchiában.", "No companies in hierarchy yet.")}</p>;
  }

  return (
    <ul className="ct-tree" data-testid={depth === 0 ? "contacts-tree" : undefined}>
      {nodes.map((node) => (
        <li key={node.company.id}>
          <button
            type="button"
            data-testid="contacts-tree-node"
            data-depth={depth}
            className={`ct-row${selectedId === node.company.id ? " selected" : ""}`}
            onClick={() => onSelect("company", node.company.id)}
          >
            <span className="ct-row-name">{node.company.name}</span>
            <span className="fc-muted">
              {companyTypeLabel(node.company.company_type, tr)} ·{" "}
              {countText(trf, node.people, "{0} fő", "{0} person", "{0} people")}
            </span>
          </button>
          {node.children.length > 0 && (
            <CompanyTree nodes={node.children} onSelect={onSelect} selectedId={selectedId} depth={depth + 1} />
          )}
        </li>
      ))}
    </ul>
  );
}
