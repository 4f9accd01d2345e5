// The queue's remove button (a job, an enclave): asks the service to remove the record, then
// reloads the lists; a refused removal leaves them as they are.
import { Trash2 } from "lucide-react";

export function RemoveButton({ remove, reload }: { remove: () => Promise<unknown>; reload: () => void }) {
  return (
    <button className="pj-btn danger" onClick={() => void remove().then(reload, () => undefined)}>
      <Trash2 size={14} />
    </button>
  );
}
