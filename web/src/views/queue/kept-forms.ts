// The queue's create form and enclave form as the user left them, kept for the window's life in
// its session storage: the view is unmounted while another module shows (and the enclave form
// while another tab of the view does), and a half-filled job or enclave is there again when the
// user comes back, also after a reload.
import { isRecord, sessionSlot } from "../../helpers/kept-session";
import type { CreateForm } from "./queue-rules";

export interface KeptCreateForm {
  form: CreateForm;
  runAfter: boolean;
}
export interface EnclaveFields extends Record<string, string> {
  name: string;
  region: string;
  provider: string;
  endpoint: string;
  rate: string;
}
export interface KeptEnclaveForm {
  open: boolean;
  fields: EnclaveFields;
}

const asRecord = <T>(stored: unknown): T | null => (isRecord(stored) ? (stored as T) : null);

/** The create form left last, or null before the first one (it starts at the app's folder). */
export const keptCreateForm = sessionSlot<KeptCreateForm>("jorrimund-kept-create", asRecord);

const enclave = sessionSlot<KeptEnclaveForm>("jorrimund-kept-enclave", asRecord);

export function keptEnclaveForm(): KeptEnclaveForm {
  return (
    enclave.read() ?? {
      open: false,
      fields: { name: "", region: "EU-DE", provider: "quendrial_eu_enclave", endpoint: "", rate: "4" },
    }
  );
}
export const keepEnclaveForm = enclave.write;

/** For tests: the forms a window starts with. */
export function forgetKeptQueueForms(): void {
  keptCreateForm.forget();
  enclave.forget();
}
