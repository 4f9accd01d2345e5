// The connectors view's state: the channels with their forms, the inbox and drafts of the chosen
// channel, and the role permissions, loaded from the service with the actions that change them.
import { useAnswerOrder } from "../../components/answer-order";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { isRecord, sessionSlot } from "../../helpers/kept-session";
import { orToastFailure } from "../../components/toast-failure";
import { useBusyIds } from "../../components/useBusyIds";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/connectors";
import {
  channelBody,
  defaultConfig,
  discoveredChats,
  editBody,
  kAllChats,
  kProviders,
  messageBody,
  messageMetadata,
  messagesOfChat,
  newChannelDraft,
  parseConfig,
  probeResult,
  probeSummary,
  providerOf,
  type ChannelDraft,
  type ChannelLayout,
  type Config,
  type ConnectChannel,
  type ConnectMessage,
} from "./connectors-rules";
import { formLayout, modeForTransport, withShownDefaults } from "./provider-form";

export const kCacheKey = "draevolinth_v1";
interface ComposeDraft {
  subject: string;
  body: string;
}

const composeDraft = sessionSlot<ComposeDraft>(
  "draevolinth-compose",
  (stored) =>
    isRecord(stored)
      ? {
          subject: typeof stored.subject === "string" ? stored.subject : "",
          body: typeof stored.body === "string" ? stored.body : "",
        }
      : null,
  (draft) => !draft.subject && !draft.body,
);
export type Tab = "channels" | "inbox" | "permissions";

export interface Form {
  id: string | null;
  hasSecret: boolean;
  draft: ChannelDraft;
  config: Config;
  /** Whether the Telegram form shows its own Bot API server field. */
  advanced: boolean;
}

export const messageOf = (failure: unknown) =>
  failure && typeof failure === "object" && "message" in failure
    ? String((failure as { message: unknown }).message)
    : String(failure);

export function useDraevolinth(props: ModuleViewProps) {
  const { tr, trf, bcp47 } = useI18n();
  const toast = props.showToast;
  // The service's refusals and warnings, which it words in Hungarian, in the page's language;
  // read through a ref, so that the loaders do not run again when a catalogue arrives.
  const trNow = useRef(tr);
  trNow.current = tr;
  const said = useCallback(
    (failure: unknown) => serviceText(messageOf(failure), (hu, en) => trNow.current(hu, en)),
    [],
  );
  const cached = useMemo(() => readViewCache<ConnectChannel[]>(kCacheKey), []);
  const [channels, setChannels] = useState<ConnectChannel[]>(cached ?? []);
  const [roles, setRoles] = useState<{ id: string; name: string }[]>([]);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(!!cached);
  const [tab, setTab] = useState<Tab>("channels");
  const [layout, setLayout] = useState<ChannelLayout>("grid");
  const [selected, setSelected] = useState("");
  // The channels whose test, sync or deletion runs, each on its own: one channel's answer does
  // not free the buttons of another whose request still runs.
  const busy = useBusyIds();
  // The last test's sentence per channel, shown on its card: why it failed, or what it reached.
  const [tested, setTested] = useState<Record<string, { ok: boolean; detail: string }>>({});
  const [form, setForm] = useState<Form | null>(null);
  const [saving, setSaving] = useState(false);
  const [showSecret, setShowSecret] = useState(false);
  const [probe, setProbe] = useState<{ ok: boolean; text: string } | null>(null);
  const [probing, setProbing] = useState(false);

  // The messages with the channel and role they were read for: another choice's messages are
  // never shown nor acted on (a reply, an approval, an edit) while the new ones load.
  // `failed`: the last read of that choice failed, so its empty list says nothing about the channel.
  const [loadedMessages, setLoadedMessages] = useState<{ key: string; list: ConnectMessage[]; failed?: boolean }>({
    key: "",
    list: [],
  });
  const [messagesLoading, setMessagesLoading] = useState(false);
  const [sending, setSending] = useState(false);
  const syncing = useBusyIds();
  // The channels being deleted: their form does not open meanwhile, as the service stores an
  // edited channel whether or not it still exists.
  const deleting = useBusyIds();
  const [role, setRole] = useState("");
  // The message being written is kept for the window's session, so that leaving the module (or
  // reloading the page) before sending it does not lose it; it goes when sent or emptied.
  const [kept] = useState(() => composeDraft.read() ?? { subject: "", body: "" });
  const [subject, setSubject] = useState(kept.subject);
  const [body, setBody] = useState(kept.body);
  useEffect(() => composeDraft.write({ subject, body }), [subject, body]);
  const [target, setTarget] = useState("");
  const [chatFilter, setChatFilter] = useState(kAllChats);
  const [answering, setAnswering] = useState("");
  const [composeError, setComposeError] = useState("");
  const [editing, setEditing] = useState<{ id: string; body: string } | null>(null);

  // A reload after an action and the one before it may answer in any order: a channel list shows
  // only while no later one is shown, so a deleted channel does not come back.
  const channelsOrder = useAnswerOrder();
  const load = useCallback(async () => {
    const asked = channelsOrder();
    const [list, roleList] = await Promise.allSettled([
      api.connectChannelsList() as Promise<ConnectChannel[]>,
      api.rolesList(),
    ]);
    setLoaded(true);
    if (!asked.show()) return;
    setRoles(roleList.status === "fulfilled" ? roleList.value : []);
    if (list.status === "fulfilled") {
      setChannels(list.value);
      writeViewCache(kCacheKey, list.value);
      setLoadError(null);
      // A channel deleted since it was chosen is no choice: the first channel takes its place.
      setSelected((old) => (list.value.some((entry) => entry.id === old) ? old : list.value[0]?.id || ""));
    } else {
      setLoadError(said(list.reason));
    }
  }, [said, channelsOrder]);

  useEffect(() => {
    void load();
  }, [load]);

  const channel = channels.find((entry) => entry.id === selected);

  // The channel and role the inbox shows now: an answer that arrives after either changed
  // belongs to the earlier choice and is dropped.
  const shownKey = useRef("");
  shownKey.current = `${selected}|${role}`;
  const messages = loadedMessages.key === shownKey.current ? loadedMessages.list : [];
  const messagesRead = loadedMessages.key === shownKey.current && !loadedMessages.failed;
  // The timed read and the read after a send or an edit overlap for the same channel: a list
  // shows only while no later one is shown, so a message just sent does not vanish again.
  const messagesOrder = useAnswerOrder();

  const loadMessages = useCallback(
    async (silent: boolean) => {
      if (!selected) {
        setLoadedMessages({ key: "", list: [] });
        return;
      }
      const key = `${selected}|${role}`;
      const asked = messagesOrder();
      const current = () => shownKey.current === key;
      if (!silent) setMessagesLoading(true);
      try {
        const query: Record<string, string | number> = { limit: 120 };
        if (role) query.actor_role_id = role;
        const list = (await api.connectMessagesList(selected, { query })) as ConnectMessage[];
        if (current() && asked.show()) setLoadedMessages({ key, list });
      } catch (failure) {
        if (!silent && current()) {
          toast(said(failure));
          setLoadedMessages({ key, list: [], failed: true });
        }
      } finally {
        if (!silent && current()) setMessagesLoading(false);
      }
    },
    [selected, role, toast, said, messagesOrder],
  );

  useEffect(() => {
    if (tab === "inbox") void loadMessages(false);
  }, [tab, loadMessages]);

  useEffect(() => {
    if (tab !== "inbox" || channel?.provider !== "telegram") return;
    const timer = window.setInterval(() => void loadMessages(true), 6000);
    return () => window.clearInterval(timer);
  }, [tab, channel?.provider, loadMessages]);

  // Which opening of the form is shown, and the form as last drawn: a bot check that answers
  // late merges into what was typed since, and into no form that was closed or opened since.
  const formOpening = useRef(0);
  const formNow = useRef(form);
  formNow.current = form;

  const openNew = (provider: string) => {
    formOpening.current += 1;
    setShowSecret(false);
    setProbe(null);
    setForm({
      id: null,
      hasSecret: false,
      draft: newChannelDraft(provider),
      config: defaultConfig(provider),
      advanced: false,
    });
  };

  const openEdit = (record: ConnectChannel) => {
    if (deleting.has(record.id)) return;
    formOpening.current += 1;
    setShowSecret(false);
    setProbe(null);
    setForm({
      id: record.id,
      hasSecret: record.has_secret,
      advanced: record.endpoint_url.trim() !== "",
      config: parseConfig(record.config_json),
      draft: {
        name: record.name,
        provider: record.provider,
        auth_mode: record.auth_mode,
        secret_value: "",
        endpoint_url: record.endpoint_url,
        sync_scope: record.sync_scope === "quendrial_vurad" ? "quendrial_vurad" : "local_only",
        enabled: record.enabled,
        default_role_perms: record.default_role_perms,
        allowed_agent_ids: record.allowed_agent_ids,
      },
    });
  };

  const probeBot = async () => {
    if (!form) return;
    const opening = formOpening.current;
    const stillOpen = () => opening === formOpening.current && formNow.current !== null;
    setProbing(true);
    try {
      const answer = (await api.connectTelegramProbe({
        body: {
          ...(form.id ? { channel_id: form.id } : {}),
          ...(form.draft.secret_value.trim() ? { secret_value: form.draft.secret_value.trim() } : {}),
          ...(form.draft.endpoint_url.trim() ? { endpoint_url: form.draft.endpoint_url.trim() } : {}),
        },
      })) as { bot: { id: number; first_name: string; username: string }; discovered_chats: { chat_id: string }[] };
      const current = formNow.current;
      if (!current || !stillOpen()) return;
      const merged = probeResult(current.config, answer.bot, answer.discovered_chats);
      const botName = String(merged.bot_name);
      // A bot without a name leaves the channel's name as it is rather than blanking it.
      const renamed = botName && (!current.draft.name.trim() || current.draft.name === "Telegram");
      setForm({
        ...current,
        config: merged,
        draft: { ...current.draft, name: renamed ? botName : current.draft.name },
      });
      setProbe({
        ok: true,
        text: trf(
          "Bot hitelesítve: {0} ({1}) · {2} felderített chat.",
          "Bot verified: {0} ({1}) · {2} chat(s) discovered.",
          probeSummary(merged),
        ),
      });
    } catch (failure) {
      if (stillOpen()) setProbe({ ok: false, text: said(failure) });
    } finally {
      setProbing(false);
    }
  };

  const changeProvider = (provider: string) => {
    if (!form) return;
    const known = providerOf(provider);
    const renamed = !form.id && kProviders.some((entry) => entry.label === form.draft.name);
    setProbe(null);
    setForm({
      ...form,
      draft: {
        ...form.draft,
        provider,
        auth_mode: known?.mode ?? form.draft.auth_mode,
        name: renamed && known ? known.label : form.draft.name,
      },
    });
  };

  const save = async () => {
    if (!form || !form.draft.name.trim()) return;
    setSaving(true);
    try {
      const shown = formLayout(form.draft.provider, form.draft.auth_mode, form.config);
      const request = { body: channelBody(form.draft, withShownDefaults(form.config, shown)) };
      const answer = (
        form.id ? await api.connectChannelsUpdate(form.id, request) : await api.connectChannelsCreate(request)
      ) as { warning?: string; channel: ConnectChannel };
      setForm(null);
      toast(serviceText(answer.warning ?? "", tr) || tr("Csatorna elmentve a Vaultba", "Channel saved cleanly"));
      setSelected(answer.channel.id);
      await load();
    } catch (failure) {
      toast(said(failure));
    } finally {
      setSaving(false);
    }
  };

  const runTest = async (record: ConnectChannel) => {
    const ran = await busy.run(record.id, async () => {
      try {
        const answer = (await api.connectChannelTest(record.id)) as { ok?: boolean; detail: string };
        setTested((old) => ({
          ...old,
          [record.id]: { ok: answer.ok === true, detail: serviceText(answer.detail, tr) },
        }));
        toast(serviceText(answer.detail, tr));
      } catch (failure) {
        setTested((old) => ({ ...old, [record.id]: { ok: false, detail: said(failure) } }));
        toast(said(failure));
      }
    });
    if (ran) await load();
  };

  const runSync = (record: ConnectChannel) => busy.run(record.id, () => syncing.run(record.id, () => syncNow(record)));
  const syncNow = async (record: ConnectChannel) => {
    try {
      const answer = (await api.connectChannelSync(record.id)) as {
        imported_count: number;
        discovered_chats: unknown[];
      };
      toast(
        trf(
          "Telegram szinkron kész: {0} új üzenet, {1} chat.",
          "Telegram sync complete: {0} new message(s), {1} chat(s).",
          [answer.imported_count, answer.discovered_chats.length],
        ),
      );
      await load();
      if (record.id === selected) await loadMessages(true);
    } catch (failure) {
      toast(said(failure));
    }
  };

  // The channel's buttons wait while its deletion runs; a refused one is told, and the reload
  // shows what is stored either way.
  const remove = async (record: ConnectChannel) => {
    const ran = await busy.run(record.id, () =>
      deleting.run(record.id, () => orToastFailure(toast, () => api.connectChannelsDelete(record.id), said)),
    );
    if (ran) await load();
  };

  const selectChannel = (id: string) => {
    setSelected(id);
    setComposeError("");
    // A reply or an edit started on the previous channel's message does not carry over.
    setAnswering("");
    setEditing(null);
  };

  // The target chat follows the channel, also the one chosen at the first load: a Telegram
  // channel fills an empty target with its default or first chat; any other clears the target
  // and the chat filter.
  const channelKey = channel ? `${channel.id}:${channel.provider}` : "";
  useEffect(() => {
    if (!channel) return;
    if (channel.provider === "telegram") {
      const config = parseConfig(channel.config_json);
      const first = discoveredChats(config)[0]?.chat_id ?? "";
      setTarget((old) => old || (typeof config.default_chat_id === "string" ? config.default_chat_id : "") || first);
    } else {
      setTarget("");
      setChatFilter(kAllChats);
    }
    // Only a change of channel moves the target; a reload of the same channel does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [channelKey]);

  const compose = async (draft: boolean) => {
    if (!channel || !body.trim() || sending) return;
    const answered = messages.find((message) => message.id === answering);
    setSending(true);
    try {
      await api.connectMessagesCreate(channel.id, {
        body: messageBody(channel, draft, subject, body, target, answered, tr("Kezelő", "Operator"), role),
      });
      // Only what was sent is cleared: a next message begun while this one was on its way stays.
      setSubject((now) => (now === subject ? "" : now));
      setBody((now) => (now === body ? "" : now));
      setAnswering((now) => (now === answering ? "" : now));
      setComposeError("");
      toast(
        draft
          ? tr("Piszkozat elmentve", "Draft saved")
          : channel.provider === "telegram"
            ? tr("Üzenet elküldve Telegramra!", "Message sent to Telegram!")
            : tr("Üzenet rögzítve / elküldve", "Message dispatched"),
      );
      await loadMessages(true);
    } catch (failure) {
      setComposeError(said(failure));
      toast(said(failure));
    } finally {
      setSending(false);
    }
  };

  /** Runs an inbox action; a failure is told in a toast, and the messages are read again after. */
  const thenReload = async (work: () => Promise<void>) => {
    await orToastFailure(toast, work, said);
    await loadMessages(true);
  };

  // The messages an approval or a deletion runs for: their buttons wait, so that a second press
  // does not send a draft twice while the first send is on its way.
  const [actingOn, setActingOn] = useState<ReadonlySet<string>>(new Set());
  const actingNow = useRef(new Set<string>());
  const actOn = async (id: string, work: () => Promise<void>) => {
    if (actingNow.current.has(id)) return;
    actingNow.current.add(id);
    setActingOn(new Set(actingNow.current));
    try {
      await thenReload(work);
    } finally {
      actingNow.current.delete(id);
      setActingOn(new Set(actingNow.current));
    }
  };

  const approve = async (message: ConnectMessage) => {
    if (!channel) return;
    const metadata = messageMetadata(message.metadata_json);
    const body: Record<string, unknown> = { status: "sent" };
    if (channel.provider === "telegram" && target.trim() && !metadata.chat_id) {
      body.metadata_json = JSON.stringify({ ...metadata, chat_id: target.trim() });
    }
    if (role) body.actor_role_id = role;
    await actOn(message.id, async () => {
      await api.connectMessagesUpdate(message.id, { body });
      toast(tr("Piszkozat jóváhagyva és elküldve.", "Draft approved & sent."));
    });
  };

  // One edit save at a time, and the dialog stays open while it runs: a refused edit (a role
  // without the right to edit) keeps the dialog and its text open.
  const [editSaving, setEditSaving] = useState(false);
  const editSavingNow = useRef(false);
  const saveEdit = async () => {
    if (!editing || editSavingNow.current) return;
    editSavingNow.current = true;
    setEditSaving(true);
    try {
      await orToastFailure(
        toast,
        async () => {
          // The status comes from the message as stored now: another window may have sent the
          // draft since this list was read, and a sent message must not become a draft again
          // (approving it would send it a second time). When that read fails, the list shown
          // decides, as the edit itself is still wanted.
          const query: Record<string, string | number> = { limit: 120 };
          if (role) query.actor_role_id = role;
          const stored = selected
            ? await (api.connectMessagesList(selected, { query }) as Promise<ConnectMessage[]>).catch(() => messages)
            : messages;
          const edited =
            stored.find((message) => message.id === editing.id) ??
            messages.find((message) => message.id === editing.id);
          await api.connectMessagesUpdate(editing.id, { body: editBody(edited, editing.body, role) });
          setEditing(null);
        },
        said,
      );
    } finally {
      editSavingNow.current = false;
      setEditSaving(false);
    }
    await loadMessages(true);
  };

  const removeMessage = async (message: ConnectMessage) => {
    await actOn(message.id, async () => {
      await api.connectMessagesDelete(message.id, role ? { query: { actor_role_id: role } } : undefined);
    });
  };

  const opener = props.onOpenModule;
  const openRuvellan = opener ? () => opener("ruvellan") : undefined;
  const openGantrell = opener ? () => opener("gantrell") : undefined;
  const entries = form ? formLayout(form.draft.provider, form.draft.auth_mode, form.config) : null;
  const setConfig = (key: string, value: unknown) => {
    if (!form) return;
    const config = { ...form.config, [key]: value };
    const auth_mode =
      key === "mcp_transport" ? modeForTransport(form.draft.auth_mode, String(value)) : form.draft.auth_mode;
    setForm({ ...form, config, draft: { ...form.draft, auth_mode } });
  };
  const setDraft = (change: Partial<ChannelDraft>) => form && setForm({ ...form, draft: { ...form.draft, ...change } });
  const chats = channel ? discoveredChats(parseConfig(channel.config_json)) : [];
  const shown = channel?.provider === "telegram" ? messagesOfChat(messages, chatFilter) : messages;
  const tabs: [Tab, string][] = [
    ["channels", trf("Csatornák & MCP ({0})", "Channels & MCP ({0})", [channels.length])],
    ["inbox", tr("Üzenetek & Piszkozatok", "Inbox & Drafts")],
    ["permissions", tr("Jogosultságok", "Permissions")],
  ];
  return {
    tr,
    trf,
    bcp47,
    channels,
    roles,
    loadError,
    loaded,
    tab,
    setTab,
    layout,
    setLayout,
    selected,
    busy,
    tested,
    form,
    setForm,
    saving,
    showSecret,
    setShowSecret,
    probe,
    probing,
    messages,
    messagesRead,
    messagesLoading,
    sending,
    syncing,
    deleting,
    role,
    setRole,
    subject,
    setSubject,
    body,
    setBody,
    target,
    setTarget,
    chatFilter,
    setChatFilter,
    answering,
    setAnswering,
    composeError,
    editing,
    setEditing,
    editSaving,
    actingOn,
    load,
    channel,
    loadMessages,
    openNew,
    openEdit,
    probeBot,
    changeProvider,
    save,
    runTest,
    runSync,
    remove,
    selectChannel,
    compose,
    approve,
    saveEdit,
    removeMessage,
    entries,
    openRuvellan,
    openGantrell,
    setConfig,
    setDraft,
    chats,
    shown,
    tabs,
  };
}

/** What the connectors view and its tabs read and do. */
export type Draevolinth = ReturnType<typeof useDraevolinth>;
