// The queue's remove button (a job, an enclave): asks the service to remove the record, then
// reloads the lists; a refused removal leaves them as they are. The button stays disabled while
// the removal runs, so a second click sends no second delete.
import { Trash2 } from "lucide-react";
import { useBusyAction } from "../../components/useBusyAction";

export function RemoveButton({ remove, reload }: { remove: () => Promise<unknown>; reload: () => void }) {
  const removing = useBusyAction();
  return (
    <button
      className="pj-btn danger"
      disabled={removing.busy}
      onClick={() => void removing.run(() => remove().then(reload, () => undefined))}
    >
      <Trash2 size={14} />
    </button>
  );
}
