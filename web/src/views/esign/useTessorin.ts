// The e-signature view's state: the service's state answer and the lists it needs, the studio's
// choices (scenario, document, signers and delivery, fields, zoom), and the reload that follows
// every change. The actions that call the service are in studio-actions.ts.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { useAnswerOrder } from "../../components/answer-order";
import { useI18n } from "../../i18n/I18nProvider";
import { firstPageQuery } from "../../helpers/list-page";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { api, hasRoute } from "../../shell/api";
import { readAuthStatus } from "../../shell/account";
import { keptStudio, type KeptStudio } from "./kept-studio";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/esign";
import type { Envelope, EnvelopeField, FieldType, Provider, TessorinState } from "./esign-rules";
import type { ToolTab } from "./Tools";
import { ChoicePending, type EnvelopeMerge } from "./envelope-update";
import {
  kDefaultLevel,
  kDefaultPolicy,
  kDefaultProviderId,
  meOf,
  openingStep,
  profileUser,
  type ProfileRegistry,
  scenarioOf,
  startMethods,
  type AccountUser,
  type DeliveryMethod,
  type Me,
  type Mode,
  type Scenario,
  type Step,
} from "./studio-rules";
import { errorText } from "../../components/error-text";

export const kViewCacheKey = "tessorin_v2";

/* eslint-disable @typescript-eslint/no-explicit-any */
export interface Lists {
  projects: any[];
  /** Whether the projects were read (a failed read gives none, which says nothing of a project). */
  projectsRead?: boolean;
  contacts: any[];
  companies: any[];
  talkChannels: any[];
  connectChannels: any[];
}

export interface DeliveryReport {
  message: string;
  results: { method?: string; target?: string; ok: boolean; detail: string }[];
  mailto_url: string;
  archive_pdf_path: string;
  sign_portal_url: string;
}

export interface VerifyReport {
  valid_all: boolean;
  document_sha256: string;
  [key: string]: any;
}
/* eslint-enable @typescript-eslint/no-explicit-any */

/** A recipient typed in the signer row and not added yet. */
export interface RecipientDraft {
  name: string;
  email: string;
  capacity: "personal" | "company";
}
export const kBlankRecipient: RecipientDraft = { name: "", email: "", capacity: "personal" };

export { errorText };

const kEmptyState: TessorinState = {
  store: { envelopes: [], templates: [], providers: [], local_certs: [], stamps: [] },
};
const emptyLists: Lists = { projects: [], contacts: [], companies: [], talkChannels: [], connectChannels: [] };
const listOf = (promise: Promise<unknown>) =>
  promise.then((answer) => (Array.isArray(answer) ? answer : [])).catch(() => []);

export function useTessorinState(showToast: (text: string) => void) {
  const { tr, trf } = useI18n();
  const cached = useMemo(() => readViewCache<TessorinState>(kViewCacheKey), []);
  const [state, setState] = useState<TessorinState | null>(cached);
  const [lists, setLists] = useState<Lists>(emptyLists);
  const [user, setUser] = useState<AccountUser | null>(null);
  // Why the envelopes could not be read, until a read succeeds: the list says it instead of
  // "No documents to show."
  const [readError, setReadError] = useState("");
  const me: Me = useMemo(() => meOf(user, tr), [user, tr]);

  // The studio as it was left for another module, if it was: the view opens in it again.
  const [kept] = useState(keptStudio.read);
  const [mode, setMode] = useState<Mode>(kept ? "wizard" : "home");
  const [toolsTab, setToolsTab] = useState<ToolTab>("signatures");
  // Whether the tools open with the signature dialog (the home page's create button).
  const [toolsDialog, setToolsDialog] = useState(false);
  const [step, setStep] = useState<Step>(kept?.step ?? 1);
  const [selectedId, setSelectedId] = useState<string>(
    () => kept?.selectedId ?? cached?.store?.envelopes?.[0]?.id ?? "",
  );
  const [scenario, setScenario] = useState<Scenario>(kept?.scenario ?? "self");
  const [title, setTitle] = useState(kept?.title ?? "");
  const [projectId, setProjectId] = useState(kept?.projectId ?? "");
  const [templateId, setTemplateId] = useState(kept?.templateId ?? "");
  const [file, setFile] = useState<File | null>(kept?.file ?? null);
  const [providerId, setProviderId] = useState(kept?.providerId ?? kDefaultProviderId);
  const [level, setLevel] = useState<string>(kept?.level ?? kDefaultLevel);
  const [policy, setPolicy] = useState<string>(kept?.policy ?? kDefaultPolicy);
  const [methods, setMethods] = useState<DeliveryMethod[]>(kept?.methods ?? ["link_file"]);
  const [talkChannel, setTalkChannel] = useState(kept?.talkChannel ?? "");
  const [connectChannel, setConnectChannel] = useState(kept?.connectChannel ?? "");
  const [note, setNote] = useState(kept?.note ?? "");
  const [tool, setTool] = useState<FieldType>(kept?.tool ?? "signature");
  const [target, setTarget] = useState(kept?.target ?? "");
  const [page, setPage] = useState(kept?.page ?? 0);
  const [pageCount, setPageCount] = useState(1);
  const [zoom, setZoom] = useState(kept?.zoom ?? 1);
  const [previewZoom, setPreviewZoom] = useState(kept?.previewZoom ?? 1);
  const [caption, setCaption] = useState(kept?.caption ?? true);
  const [fields, setFields] = useState<EnvelopeField[]>([]);
  const [selectedField, setSelectedField] = useState(kept?.selectedField ?? "");
  const [verifyReport, setVerifyReport] = useState<VerifyReport | null>(kept?.verifyReport ?? null);
  const [deliveryReport, setDeliveryReport] = useState<DeliveryReport | null>(kept?.deliveryReport ?? null);
  const [signed, setSigned] = useState(kept?.signed ?? false);
  const [busy, setBusy] = useState(false);
  const [sendOpen, setSendOpen] = useState(kept?.sendOpen ?? false);
  // A change of the envelope that another window changed too, waiting for the user's choice.
  const [envelopeMerge, setEnvelopeMerge] = useState<EnvelopeMerge | null>(null);
  // The recipient being typed, per envelope ("" for one not made yet): it stays while the user
  // goes to another step (the row of step 2 and the send panel of step 4 are the same draft) and
  // comes back on reopening that envelope, and never shows in another envelope's row.
  const [recipientDrafts, setRecipientDrafts] = useState<Record<string, RecipientDraft>>(kept?.recipientDrafts ?? {});
  const recipient = recipientDrafts[selectedId] ?? kBlankRecipient;
  const setRecipient = useCallback(
    (envelopeId: string, draft: RecipientDraft) => setRecipientDrafts((drafts) => ({ ...drafts, [envelopeId]: draft })),
    [],
  );
  // What the studio holds now, kept when the view goes while it is open.
  const studioNow = useRef<KeptStudio | null>(null);
  studioNow.current =
    mode === "wizard"
      ? {
          step,
          selectedId,
          scenario,
          title,
          projectId,
          templateId,
          file,
          providerId,
          level,
          policy,
          methods,
          talkChannel,
          connectChannel,
          note,
          tool,
          target,
          page,
          zoom,
          previewZoom,
          caption,
          selectedField,
          verifyReport,
          deliveryReport,
          signed,
          sendOpen,
          recipientDrafts,
        }
      : null;
  useEffect(() => () => keptStudio.write(studioNow.current), []);
  const dragging = useRef(false);
  // Field saves run one after another; while any is queued or running, an answer of the
  // service (a reload started before the last change) must not replace the fields on screen.
  const fieldSaves = useRef<FieldSaves>({ pending: 0, chain: Promise.resolve() });
  // An envelope's document as it was before its visible signatures were stamped in, kept when a
  // refused seal could not put it back (the service was gone): the next seal stamps this one.
  const unstampedPdfs = useRef(new Map<string, Uint8Array>());

  const setDragging = useCallback((running: boolean) => {
    dragging.current = running;
  }, []);

  const notify = useCallback((text: string) => showToast(text), [showToast]);

  // Whether the state shown holds every envelope (not the first page, nor nothing yet).
  const wholeState = useRef(Boolean(cached));
  // Whether the service has listed every envelope since the view opened (the cached list may be
  // older than an envelope another module just handed over).
  const listedHere = useRef(false);
  // Reloads can overlap (an action's reload while an earlier one still runs): the answer of one
  // asked before the newest shown must not bring back what a later change removed.
  const askReload = useAnswerOrder();
  const reload = useCallback(async (): Promise<TessorinState | null> => {
    const request = askReload();
    // Before the first whole state, the one with the first page of envelopes shows at once.
    if (!wholeState.current) {
      const page = (await api.tessorinState({ query: firstPageQuery() }).catch(() => null)) as TessorinState | null;
      if (page?.store && !wholeState.current) setState(page);
    }
    const status = readAuthStatus();
    // The active profile names the user when no one is signed in now.
    const registry: Promise<ProfileRegistry | null> = hasRoute("profiles_list")
      ? Promise.resolve()
          .then(() => api.profilesList())
          .catch(() => null)
      : Promise.resolve(null);
    const [answer, projects, contacts, companies, talkChannels, connectChannels, auth, profiles] = await Promise.all([
      api.tessorinState().catch((failure: unknown) => {
        if (request.newest())
          setReadError(trf("Tessorin betöltési hiba: {0}", "Failed to load Tessorin: {0}", [errorText(failure)]));
        return null;
      }),
      api
        .projectsList()
        .then((answer: unknown) => (Array.isArray(answer) ? answer : []))
        .catch(() => null),
      listOf(api.contactsList()),
      listOf(api.companiesList()),
      listOf(api.talkChannelsList()),
      listOf(api.connectChannelsList()),
      status,
      registry,
    ]);
    if (!request.show()) return answer as TessorinState | null;
    setLists({
      projects: projects ?? [],
      projectsRead: projects !== null,
      contacts,
      companies,
      talkChannels,
      connectChannels,
    });
    setTalkChannel((chosen) => chosen || String(talkChannels[0]?.id ?? ""));
    setConnectChannel((chosen) => chosen || String(connectChannels[0]?.id ?? ""));
    if (auth?.authenticated && auth.user) setUser(auth.user);
    else if (auth || profiles) setUser(profileUser(profiles));
    if (!answer) {
      // With nothing cached the view leaves the skeleton for an empty home; the failure was
      // notified and the refresh button tries again.
      setState((shown) => shown ?? kEmptyState);
      return null;
    }
    wholeState.current = true;
    setReadError("");
    listedHere.current = true;
    writeViewCache(kViewCacheKey, answer);
    setState(answer);
    return answer as TessorinState;
  }, [askReload, trf]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const envelopes: Envelope[] = useMemo(() => state?.store?.envelopes ?? [], [state]);
  const envelope = envelopes.find((e) => e.id === selectedId);
  // The chosen envelope is not among every envelope the service listed: it was deleted (here,
  // in another window, or before a project's link to it was followed).
  const envelopeGone = !!selectedId && !envelope && listedHere.current;
  const providers: Provider[] = state?.store?.providers ?? [];

  // The local field list follows the selected envelope unless a drag is changing it; after a
  // failed save it is taken again from the stored envelope (`showStoredFields`), whose fields
  // did not change, so that the change the service refused leaves the page.
  const fieldsKey = JSON.stringify(envelope?.fields ?? []);
  const [storedFieldsAsked, setStoredFieldsAsked] = useState(0);
  const showStoredFields = useCallback(() => setStoredFieldsAsked((n) => n + 1), []);
  useEffect(() => {
    if (dragging.current || fieldSaves.current.pending > 0) return;
    setFields(JSON.parse(fieldsKey));
  }, [selectedId, fieldsKey, storedFieldsAsked]);

  const clearChoices = () => {
    setEnvelopeMerge(null);
    setSelectedId("");
    setTitle("");
    setProjectId("");
    setTemplateId("");
    setFile(null);
    setProviderId(kDefaultProviderId);
    setLevel(kDefaultLevel);
    setPolicy(kDefaultPolicy);
    setVerifyReport(null);
    setDeliveryReport(null);
    setSigned(false);
    setSelectedField("");
  };

  /** A new envelope in a scenario (optionally from a template). */
  const startScenario = (next: Scenario, template?: { id: string; name: string }) => {
    clearChoices();
    // a new envelope starts with an empty recipient row, as with every other choice
    setRecipientDrafts(({ [""]: _typed, ...drafts }) => drafts);
    if (template) {
      setTemplateId(template.id);
      setTitle(template.name);
    }
    setScenario(next);
    setMethods(startMethods(next));
    setSendOpen(next !== "self");
    setPage(0);
    setStep(1);
    setMode("wizard");
  };

  /** The studio's choices as the stored envelope holds them (after a change merged with another
   *  window's), so that the next step does not send back the values the merge left behind. */
  const takeChoices = (stored: Envelope) => {
    setTitle(stored.title ?? "");
    setProjectId(stored.project_id ?? "");
    setProviderId(stored.provider_id || kDefaultProviderId);
    setLevel(stored.requested_level || kDefaultLevel);
    setPolicy(stored.auth_policy || kDefaultPolicy);
  };

  /** An existing envelope at a step (by default where its work goes on). */
  const openEnvelope = (opened: Envelope, asked?: Step) => {
    setEnvelopeMerge(null);
    setSelectedId(opened.id);
    setTitle(opened.title ?? "");
    setProjectId(opened.project_id ?? "");
    setTemplateId(opened.template_id ?? "");
    setFile(null);
    setProviderId(opened.provider_id || kDefaultProviderId);
    setLevel(opened.requested_level || kDefaultLevel);
    setPolicy(opened.auth_policy || kDefaultPolicy);
    const openedScenario = scenarioOf(opened, me);
    setScenario(openedScenario);
    setSendOpen(openedScenario !== "self");
    setVerifyReport(null);
    setDeliveryReport(null);
    setSigned(opened.status === "completed");
    setSelectedField("");
    setPage(0);
    setStep(openingStep(opened, asked));
    setMode("wizard");
  };

  // Actions can overlap (the external editor opened while a seal runs): the view is busy until
  // the last of them ends, so the end of a quick one never frees the buttons of a slow one.
  const running = useRef(0);
  /** Runs an action with the busy flag; a failure is notified and answers false. */
  const run = async (work: () => Promise<unknown>): Promise<boolean> => {
    running.current += 1;
    setBusy(true);
    try {
      await work();
      return true;
    } catch (failure) {
      // A change that another window's change met waits for the user's choice, which the studio
      // shows; the envelope is read again meanwhile.
      if (failure instanceof ChoicePending) {
        setEnvelopeMerge(failure.merge);
        void reload();
        return false;
      }
      // A refusal the service words in Hungarian reads in the page's language.
      notify(serviceText(errorText(failure), tr));
      return false;
    } finally {
      running.current -= 1;
      if (running.current === 0) setBusy(false);
    }
  };

  return {
    tr,
    trf,
    state,
    lists,
    user,
    me,
    envelopes,
    envelope,
    envelopeGone,
    /** Why the envelopes could not be read, empty once a read succeeded. */
    readError,
    /** Whether the service has listed the envelopes and templates since the view opened. */
    envelopesListed: listedHere.current,
    providers,
    mode,
    setMode,
    toolsTab,
    setToolsTab,
    toolsDialog,
    setToolsDialog,
    step,
    setStep,
    selectedId,
    setSelectedId,
    scenario,
    setScenario,
    title,
    setTitle,
    projectId,
    setProjectId,
    templateId,
    setTemplateId,
    file,
    setFile,
    providerId,
    setProviderId,
    level,
    setLevel,
    policy,
    setPolicy,
    methods,
    setMethods,
    talkChannel,
    setTalkChannel,
    connectChannel,
    setConnectChannel,
    note,
    setNote,
    tool,
    setTool,
    target,
    setTarget,
    page,
    setPage,
    pageCount,
    setPageCount,
    zoom,
    setZoom,
    previewZoom,
    setPreviewZoom,
    caption,
    setCaption,
    fields,
    setFields,
    selectedField,
    setSelectedField,
    verifyReport,
    setVerifyReport,
    deliveryReport,
    setDeliveryReport,
    signed,
    setSigned,
    busy,
    setBusy,
    sendOpen,
    setSendOpen,
    recipient,
    setRecipient,
    setDragging,
    fieldSaves,
    unstampedPdfs,
    showStoredFields,
    notify,
    reload,
    run,
    startScenario,
    openEnvelope,
    takeChoices,
    envelopeMerge,
    setEnvelopeMerge,
  };
}

export type TessorinCtl = ReturnType<typeof useTessorinState>;

/** The queue of field saves: how many are not done yet, and the last one's promise. */
export interface FieldSaves {
  pending: number;
  chain: Promise<void>;
  /** Whether a save since the last reload failed (the fields shown then go back to the stored ones). */
  failed?: boolean;
  /** The envelope the last save of the queue answered: the next one is made from it. */
  base?: Envelope;
}

export const TessorinContext = createContext<TessorinCtl | null>(null);

export function useTessorin(): TessorinCtl {
  const ctl = useContext(TessorinContext);
  if (!ctl) throw new Error("useTessorin outside the e-signature view");
  return ctl;
}
