// The queue's create form and enclave form as the user left them, kept for the window's life in
// its session storage: the view is unmounted while another module shows (and the enclave form
// while another tab of the view does), and a half-filled job or enclave is there again when the
// user comes back, also after a reload.
import { readSession, removeSession, writeSession } from "../../shell/storage";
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

const kCreateKey = "jorrimund-kept-create";
const kEnclaveKey = "jorrimund-kept-enclave";

function read<T>(key: string): T | null {
  try {
    const stored = JSON.parse(readSession(key) ?? "null") as T | null;
    return stored && typeof stored === "object" ? stored : null;
  } catch {
    return null;
  }
}

/** The create form left last, or null before the first one (it starts at the app's folder). */
export function keptCreateForm(): KeptCreateForm | null {
  return read<KeptCreateForm>(kCreateKey);
}
export function keepCreateForm(value: KeptCreateForm): void {
  writeSession(kCreateKey, JSON.stringify(value));
}

export function keptEnclaveForm(): KeptEnclaveForm {
  return (
    read<KeptEnclaveForm>(kEnclaveKey) ?? {
      open: false,
      fields: { name: "", region: "EU-DE", provider: "quendrial_eu_enclave", endpoint: "", rate: "4" },
    }
  );
}
export function keepEnclaveForm(value: KeptEnclaveForm): void {
  writeSession(kEnclaveKey, JSON.stringify(value));
}

/** For tests: the forms a window starts with. */
export function forgetKeptQueueForms(): void {
  removeSession(kCreateKey);
  removeSession(kEnclaveKey);
}
