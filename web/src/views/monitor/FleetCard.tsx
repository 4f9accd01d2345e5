// The overview's fleet: the user's other machines with search, reachability and group filters;
// each card names the machine, its reachability, ownership, group, address, owner and allowed
// users, with its edit and drives buttons; the pair button opens folder sync.
import { useState } from "react";
import { TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import type { ModuleViewProps } from "../../shell/views";
import { ChoiceButtons } from "./ChoiceButtons";
import { MachineButtons } from "./MachineButtons";
import {
  fleetGroups,
  peerOwner,
  peerReachability,
  visibleFleet,
  type FleetFilter,
  type MonitorPeer,
  type NamedEntry,
} from "./monitor-rules";
import { reachabilityBadge } from "./monitor-texts";
import { OpenModuleChip } from "./OpenModuleChip";

export function FleetCard({
  peers,
  contacts,
  companies,
  onOpenModule,
  onEdit,
  onDrives,
}: {
  peers: MonitorPeer[];
  contacts: NamedEntry[];
  companies: NamedEntry[];
  onOpenModule: ModuleViewProps["onOpenModule"];
  onEdit: (peer: MonitorPeer) => void;
  onDrives: (deviceKey: string) => void;
}) {
  const { tr } = useI18n();
  const [filter, setFilter] = useState<FleetFilter>("all");
  const [search, setSearch] = useState("");
  const [group, setGroup] = useState("all");
  const groups = fleetGroups(peers);
  const shown = visibleFleet(peers, filter, search, group);
  // The names of the contacts allowed on a machine other than its owner, each once.
  const allowedNames = (peer: MonitorPeer) => {
    const names = (peer.allowed_contact_ids ?? [])
      .filter((id) => id !== peer.owner_contact_id)
      .map((id) => contacts.find((c) => c.id === id)?.name)
      .filter((n): n is string => Boolean(n));
    return [...new Set(names)].join(", ");
  };
  const filters: Array<[FleetFilter, string]> = [
    ["all", tr("Mind", "All")],
    ["lan", "LAN"],
    ["internet", "Internet"],
    ["own", tr("Saját", "Own")],
    ["shared", tr("Megosztott", "Shared")],
    ["offline", "Offline"],
  ];
  return (
    <div className="mon-card">
      <div className="mon-card-head">
        <strong>{tr("Flotta", "Fleet")}</strong>
        <OpenModuleChip onOpenModule={onOpenModule} moduleId="sync" testId="mon-pair">
          {tr("Gép párosítása", "Pair a machine")}
        </OpenModuleChip>
      </div>
      <div className="mon-card-head">
        <TextInput
          className="mon-search"
          testId="mon-fleet-search"
          value={search}
          placeholder={tr("Keresés…", "Search…")}
          onValue={setSearch}
        />
        <ChoiceButtons
          choices={filters.map(([id, label]) => ({ id, label, testId: `mon-fleet-filter-${id}` }))}
          value={filter}
          onChange={setFilter}
        />
      </div>
      {groups.length > 0 && (
        <div className="mon-card-head" data-testid="mon-fleet-groups">
          <ChoiceButtons
            choices={groups.map((name) => ({ id: name, label: name }))}
            value={group}
            onChange={(chosen) => setGroup((current) => (current === chosen ? "all" : chosen))}
          />
        </div>
      )}
      {shown.length === 0 && (
        <small data-testid="mon-fleet-empty">
          {tr(
            "Nincs a szűrőnek megfelelő távoli gép. Csatlakoztass egy második gépet P2P-vel vagy böngészd a saját fiókod eszközeit.",
            "No remote machines match this filter. Pair another device via P2P or link your account.",
          )}
        </small>
      )}
      {shown.map((p) => {
        const reach = peerReachability(p);
        const owner = peerOwner(p, contacts, companies);
        const allowed = allowedNames(p);
        const customName = p.custom_name?.trim();
        return (
          <div className="mon-row" key={p.id} data-testid="mon-peer" data-name={p.name}>
            <span className={`mon-dot ${reach}`} />
            <span className="mon-row-name">{customName || p.name}</span>
            {customName && customName !== p.name && <small data-testid="mon-peer-raw-name">{p.name}</small>}
            <small>{p.os || "Quendrial Peer"}</small>
            <small className={`mon-reach ${reach}`} data-testid="mon-peer-reach">
              {reachabilityBadge(p, tr)}
            </small>
            <small>{p.ownership_kind === "shared" ? tr("Megosztott", "Shared") : tr("Saját gép", "Own")}</small>
            {p.group_name && <small>{p.group_name}</small>}
            {p.remote_addr && <small data-testid="mon-peer-addr">{p.remote_addr}</small>}
            {owner && <small data-testid="mon-peer-owner">{owner}</small>}
            {allowed && <small data-testid="mon-peer-allowed">{allowed}</small>}
            <MachineButtons
              className="mon-chip"
              iconSize={13}
              editTestId="mon-peer-edit"
              onEdit={() => onEdit(p)}
              onDrives={() => onDrives(p.device_id || p.name || p.id)}
            />
          </div>
        );
      })}
    </div>
  );
}
