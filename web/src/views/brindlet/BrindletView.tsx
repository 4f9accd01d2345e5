// The smart-copy module in the frame and in its own pop-out window.
import type { ModuleViewProps } from "../../shell/views";
import { useState } from "react";
import { putJobFirst } from "../commander/transfer-rules";
import { keptPanes, keptTargets } from "../commander/kept-panes";
import "../../styles/commander.css";
import SmartCopy from "./SmartCopy";

export default function BrindletView(props: ModuleViewProps) {
  const jobs = props.transfers ?? [];
  const setJobs = props.setTransfers;
  // The transfer strip's hand-over names a tab and a destination; the drive inventory's and the
  // commander menu's also the sources (the inventory's destination is optional). Without one the
  // file commander's current targets are planned towards the right pane's folder.
  const handOver = props.smartCopyHandOver;
  const [commander] = useState(() => (handOver ? null : keptTargets(keptPanes())));
  return (
    <SmartCopy
      presentation={props.popout ? "popout" : "app"}
      initialMode="copy"
      initialTab={handOver?.tab}
      initialSources={handOver?.sources ?? commander?.targets ?? []}
      initialDest={handOver?.destDir ?? commander?.rightUri ?? ""}
      initialVerify={false}
      initialConflict="overwrite_newer"
      volumes={props.volumes ?? []}
      jobs={jobs}
      jobsFailure={props.transfersFailure}
      onReloadJobs={props.onReloadTransfers}
      showToast={props.showToast}
      onJobCreated={(job) => setJobs?.((list) => putJobFirst(list, job))}
      onJobs={setJobs}
      canDock={!props.popout}
      onDock={props.onHome}
    />
  );
}
