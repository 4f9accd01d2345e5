// The drive inventory's machine list: machines with their drives, filtered and grouped.
import { Activity, ChevronDown, ChevronRight } from "lucide-react";
import { driveMode, driveName, scanStageLabel, usedPercent } from "./drive-rules";
import type { DrivesModel } from "./useDrives";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { shownColour } from "../../helpers/shown-colour";

export function MachineList({ model }: { model: DrivesModel }) {
  const { tr } = model;
  return (
    <div className="st-side" data-testid="dv-machines" ref={model.listScroller}>
      <div className="fc-filter st-filter">
        <TextInput
          testId="dv-search"
          value={model.search}
          placeholder={tr("Gép, meghajtó, sorozatszám…", "Machine, drive, serial…")}
          onValue={(value) => model.setSearch(value)}
        />
        <Checkbox
          checked={model.onlineOnly}
          onChange={(checked) => model.setOnlineOnly(checked)}
          label={tr("Csak online", "Online only")}
        />
        <button
          type="button"
          onClick={() =>
            model.setCollapsed(model.collapsed.size === 0 ? new Set(model.machines.map((m) => m.key)) : new Set())
          }
        >
          {model.collapsed.size === 0 ? tr("Mind össze", "Collapse all") : tr("Mind ki", "Expand all")}
        </button>
      </div>
      {model.groups.length > 0 && (
        <div className="fc-chips st-pad">
          <ChoiceButtons
            choices={model.groups.map((name) => ({ id: name, label: name }))}
            value={model.group}
            onChange={(name) => model.setGroup(model.group === name ? "all" : name)}
          />
        </div>
      )}
      <div style={{ height: model.listVirtual.getTotalSize(), position: "relative" }}>
        {model.listVirtual.getVirtualItems().map((item) => {
          const row = model.listRows[item.index];
          // Every row is placed at its offset and measured, so that rows of any height stack.
          const slot = {
            ref: model.listVirtual.measureElement,
            "data-index": item.index,
            style: {
              position: "absolute" as const,
              top: 0,
              left: 0,
              right: 0,
              transform: `translateY(${item.start}px)`,
            },
          };
          if (row.kind === "machine") {
            const machine = row.machine;
            const open = !model.collapsed.has(machine.key);
            return (
              <div
                key={`m:${machine.key}`}
                {...slot}
                className="st-machine"
                data-testid="dv-machine"
                data-key={machine.key}
              >
                <button
                  type="button"
                  className="st-machine-head"
                  onClick={() =>
                    model.setCollapsed((set) => {
                      const next = new Set(set);
                      if (open) next.add(machine.key);
                      else next.delete(machine.key);
                      return next;
                    })
                  }
                >
                  {open ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
                  <span className={`fc-dot ${machine.online ? "fc-dot-green" : "fc-dot-grey"}`} />
                  <strong>{machine.device?.custom_name || machine.name}</strong>
                  {machine.local && <span className="fc-badge">{tr("ez a gép", "this machine")}</span>}
                  {machine.alias && <span className="fc-badge">alias: {machine.alias}</span>}
                  {machine.connectionKind && <span className="fc-badge">{machine.connectionKind}</span>}
                  {machine.users.length > 0 && (
                    <span className="fc-muted" data-testid="dv-machine-users">
                      {machine.users.join(", ")}
                    </span>
                  )}
                  <span className="fc-muted">
                    {machine.drives.length} {tr("meghajtó", "drives")}
                  </span>
                </button>
                {model.openMonitor && (
                  <button
                    type="button"
                    className="st-plain st-machine-edit"
                    data-testid="dv-machine-monitor"
                    title={tr("Rendszerfigyelő", "System monitor")}
                    onClick={() => model.openMonitor?.(machine.device?.id || machine.name)}
                  >
                    <Activity size={13} aria-label={tr("Rendszerfigyelő", "System monitor")} />
                  </button>
                )}
                <button
                  type="button"
                  className="st-plain st-machine-edit"
                  data-testid="dv-machine-edit"
                  onClick={() => model.setEditingMachine(machine)}
                >
                  {tr("Szerkesztés", "Edit")}
                </button>
              </div>
            );
          }
          const drive = row.drive;
          const percent = usedPercent(drive);
          const running = model.runningScanFor(drive);
          const own = model.scanning.has(drive.id);
          return (
            <div key={`d:${drive.id}`} {...slot} className="st-drive-slot" data-machine={row.machineKey}>
              <button
                type="button"
                data-testid="dv-drive"
                data-id={drive.id}
                className={`st-drive${drive.id === model.selectedId ? " on" : ""}`}
                onClick={() => {
                  model.setSelectedId(drive.id);
                  if (model.phone) model.setPane("detail");
                }}
              >
                <span className="st-swatch" style={{ background: shownColour(drive.color, "var(--brand)") }} />
                <span className="st-drive-main">
                  <span className="st-ellipsis">
                    <strong>{driveName(drive)}</strong> <span className="fc-muted">{drive.last_mount_path}</span>
                  </span>
                  {percent !== null && (
                    <span className="fc-bar">
                      <span className="fc-bar-done" style={{ width: `${percent}%` }} />
                    </span>
                  )}
                </span>
                <span className="st-drive-side">
                  <span className="fc-badge">{model.modeLabel(driveMode(drive))}</span>
                  <span className={drive.is_online ? "st-green" : "fc-muted"}>
                    {running ? scanStageLabel(running, tr) : own ? "…" : drive.is_online ? "Online" : "Offline"}
                  </span>
                  {(drive.last_bitrot_count ?? 0) > 0 && (
                    <span className="fc-badge warn">bit-rot {drive.last_bitrot_count}</span>
                  )}
                </span>
              </button>
            </div>
          );
        })}
      </div>
      {model.visible.length === 0 && model.loaded && (
        <p className="fc-muted st-pad">{tr("Nincs a szűrőnek megfelelő gép.", "No machine matches the filter.")}</p>
      )}
    </div>
  );
}
