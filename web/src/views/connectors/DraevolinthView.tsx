// The messaging connectors module (`draevolinth`): the provider gallery and the channels with
// their provider forms, tests and syncs; the inbox of one channel with compose, drafts, approval,
// edits and deletes, acting as a role so the service applies that role's channel rights; and the
// channels' default rights. Secrets are typed here and kept by the service; none is shown back.
import { Plus, PlugZap, RefreshCw, ShieldCheck, Workflow } from "lucide-react";
import type { ModuleViewProps } from "../../shell/views";
import { ChannelFormDialog } from "./ChannelFormDialog";
import { ChannelsTab } from "./ChannelsTab";
import { InboxTab } from "./InboxTab";
import { useDraevolinth } from "./useDraevolinth";
import { kChannelFlags } from "../roles/roles-rules";
import "../../styles/commander.css";
import "../../styles/storage.css";
import "../../components/boxed-tabs.css";
import "./connectors.css";
import { FormDialog } from "../../components/FormDialog";
import { TabStrip } from "../../components/TabStrip";
import { TextArea } from "../../components/TextInput";

export default function DraevolinthView(props: ModuleViewProps) {
  const connectors = useDraevolinth(props);
  const { tr, trf, editing } = connectors;

  return (
    <section className={`storage-view connectors-view${props.phone ? " cn-phone" : ""}`} data-testid="connectors-view">
      <header className="st-head">
        <PlugZap size={18} />
        <strong>Draevolinth</strong>
        <span className="fc-muted">{trf("{0} csatorna", "{0} channel(s)", [connectors.channels.length])}</span>
        <span className="st-grow" />
        <button
          type="button"
          className="primary"
          data-testid="cn-add"
          title={tr("Új csatorna / MCP", "Add Connector")}
          onClick={() => connectors.openNew("telegram")}
        >
          <Plus size={14} /> {tr("Új csatorna / MCP", "Add Connector")}
        </button>
        {connectors.openRuvellan && (
          <button type="button" data-testid="cn-open-automations" onClick={connectors.openRuvellan}>
            <Workflow size={14} /> {tr("Automatizálások", "Automations")}
          </button>
        )}
        <button type="button" title={tr("Frissítés", "Refresh")} onClick={() => void connectors.load()}>
          <RefreshCw size={14} />
        </button>
      </header>
      {connectors.loadError && (
        <div className="cn-warning" role="alert">
          {connectors.loadError}
        </div>
      )}
      <TabStrip
        as="nav"
        className="boxed-tabs cn-tabs"
        tabs={connectors.tabs.map(([id, label]) => ({ id, label, testId: `cn-tab-${id}` }))}
        value={connectors.tab}
        onChange={connectors.setTab}
      />

      {connectors.tab === "channels" && <ChannelsTab connectors={connectors} />}
      {connectors.tab === "inbox" && <InboxTab connectors={connectors} />}
      {connectors.tab === "permissions" && (
        <div className="st-body">
          <div className="st-row">
            <h3 className="st-grow">{tr("Csatornák alapértelmezett jogai", "Default channel rights")}</h3>
            {connectors.openGantrell && (
              <button type="button" data-testid="cn-open-roles" onClick={connectors.openGantrell}>
                <ShieldCheck size={14} /> {tr("Szerepkörök kezelése", "Manage roles")}
              </button>
            )}
          </div>
          {connectors.channels.map((record) => (
            <div key={record.id} className="fc-card st-row" data-testid="cn-perms">
              <strong className="st-grow">{record.name}</strong>
              {kChannelFlags.map(([perm, hu, en]) => (
                <span key={perm} className={`cn-badge ${record.default_role_perms[perm] ? "good" : "bad"}`}>
                  {tr(hu, en)}: {record.default_role_perms[perm] ? tr("igen", "yes") : tr("nem", "no")}
                </span>
              ))}
            </div>
          ))}
        </div>
      )}

      <ChannelFormDialog connectors={connectors} />

      {editing && (
        <FormDialog
          title={tr("Üzenet / Piszkozat szerkesztése", "Edit Message / Draft")}
          testId="cn-edit-dialog"
          busy={connectors.editSaving}
          onClose={() => connectors.setEditing(null)}
          onSubmit={() => void connectors.saveEdit()}
        >
          <TextArea value={editing.body} onValue={(body) => connectors.setEditing({ ...editing, body })} />
        </FormDialog>
      )}
    </section>
  );
}
