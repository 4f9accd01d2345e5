// The queue's create form and enclave form as the user left them, kept for the window's life:
// the view is unmounted while another module shows (and the enclave form while another tab of
// the view does), and a half-filled job or enclave is there again when the user comes back.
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

let keptCreate: KeptCreateForm | null = null;
let keptEnclave: KeptEnclaveForm | null = null;

/** The create form left last, or null before the first one (it starts at the app's folder). */
export function keptCreateForm(): KeptCreateForm | null {
  return keptCreate;
}
export function keepCreateForm(value: KeptCreateForm): void {
  keptCreate = value;
}

export function keptEnclaveForm(): KeptEnclaveForm {
  return (
    keptEnclave ?? {
      open: false,
      fields: { name: "", region: "EU-DE", provider: "quendrial_eu_enclave", endpoint: "", rate: "4" },
    }
  );
}
export function keepEnclaveForm(value: KeptEnclaveForm): void {
  keptEnclave = value;
}

/** For tests: the forms a window starts with. */
export function forgetKeptQueueForms(): void {
  keptCreate = null;
  keptEnclave = null;
}
