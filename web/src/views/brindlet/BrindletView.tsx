// The smart-copy module in the frame and in its own pop-out window.
import type { ModuleViewProps } from "../../shell/views";
import { putJobFirst } from "../commander/transfer-rules";
import "../../styles/commander.css";
import SmartCopy from "./SmartCopy";

export default function BrindletView(props: ModuleViewProps) {
  const jobs = props.transfers ?? [];
  const setJobs = props.setTransfers;
  return (
    <SmartCopy presentation={props.popout ? "popout" : "app"} initialMode="copy" initialTab={props.smartCopyHandOver?.tab}
      initialSources={[]} initialDest={props.smartCopyHandOver?.destDir ?? ""}
      initialVerify={false} initialConflict="overwrite_newer" volumes={props.volumes ?? []} jobs={jobs}
      showToast={props.showToast} onJobCreated={(job) => setJobs?.((list) => putJobFirst(list, job))} onJobs={setJobs}
      canDock={!props.popout} onDock={props.onHome} />
  );
}
