// The drive inventory's machine list: machines with their drives, filtered and grouped.
import { ChevronDown, ChevronRight } from "lucide-react";
import { driveMode, driveName, scanStageLabel, usedPercent } from "./drive-rules";
import type { DrivesModel } from "./useDrives";

export function MachineList({ model }: { model: DrivesModel }) {
  const {
    collapsed,
    group,
    groups,
    listRows,
    listScroller,
    listVirtual,
    loaded,
    machines,
    modeLabel,
    onlineOnly,
    phone,
    runningScanFor,
    scanning,
    search,
    selectedId,
    setCollapsed,
    setEditingMachine,
    setGroup,
    setOnlineOnly,
    setPane,
    setSearch,
    setSelectedId,
    tr,
    visible,
  } = model;
  return (
    <div className="st-side" data-testid="dv-machines" ref={listScroller}>
      <div className="fc-filter st-filter">
        <input
          data-testid="dv-search"
          value={search}
          placeholder={tr("Gép, meghajtó, sorozatszám…", "Machine, drive, serial…")}
          onChange={(event) => setSearch(event.target.value)}
        />
        <label className="fc-check">
          <input type="checkbox" checked={onlineOnly} onChange={(event) => setOnlineOnly(event.target.checked)} />
          {tr("Csak online", "Online only")}
        </label>
        <button
          type="button"
          onClick={() => setCollapsed(collapsed.size === 0 ? new Set(machines.map((m) => m.key)) : new Set())}
        >
          {collapsed.size === 0 ? tr("Mind össze", "Collapse all") : tr("Mind ki", "Expand all")}
        </button>
      </div>
      {groups.length > 0 && (
        <div className="fc-chips st-pad">
          {groups.map((name) => (
            <button
              key={name}
              type="button"
              className={group === name ? "on" : ""}
              onClick={() => setGroup(group === name ? "all" : name)}
            >
              {name}
            </button>
          ))}
        </div>
      )}
      <div style={{ height: listVirtual.getTotalSize(), position: "relative" }}>
        {listVirtual.getVirtualItems().map((item) => {
          const row = listRows[item.index];
          const style = {
            position: "absolute" as const,
            top: 0,
            left: 0,
            right: 0,
            transform: `translateY(${item.start}px)`,
          };
          if (row.kind === "machine") {
            const machine = row.machine;
            const open = !collapsed.has(machine.key);
            return (
              <div
                key={`m:${machine.key}`}
                ref={listVirtual.measureElement}
                data-index={item.index}
                style={style}
                className="st-machine"
                data-testid="dv-machine"
                data-key={machine.key}
              >
                <button
                  type="button"
                  className="st-machine-head"
                  onClick={() =>
                    setCollapsed((set) => {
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
                  <span className="fc-muted">
                    {machine.drives.length} {tr("meghajtó", "drives")}
                  </span>
                </button>
                <button
                  type="button"
                  className="st-plain st-machine-edit"
                  data-testid="dv-machine-edit"
                  onClick={() => setEditingMachine(machine)}
                >
                  {tr("Szerkesztés", "Edit")}
                </button>
              </div>
            );
          }
          const drive = row.drive;
          const percent = usedPercent(drive);
          const running = runningScanFor(drive);
          const own = scanning.has(drive.id);
          return (
            <div
              key={`d:${drive.id}`}
              ref={listVirtual.measureElement}
              data-index={item.index}
              style={style}
              className="st-drive-slot"
              data-machine={row.machineKey}
            >
              <button
                type="button"
                data-testid="dv-drive"
                data-id={drive.id}
                className={`st-drive${drive.id === selectedId ? " on" : ""}`}
                onClick={() => {
                  setSelectedId(drive.id);
                  if (phone) setPane("detail");
                }}
              >
                <span className="st-swatch" style={{ background: drive.color || "var(--brand)" }} />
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
                  <span className="fc-badge">{modeLabel(driveMode(drive))}</span>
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
      {visible.length === 0 && loaded && (
        <p className="fc-muted st-pad">{tr("Nincs a szűrőnek megfelelő gép.", "No machine matches the filter.")}</p>
      )}
    </div>
  );
}
