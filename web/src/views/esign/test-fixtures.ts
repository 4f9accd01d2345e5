// Sample records for the e-signature view's tests.
import type { Envelope } from "./esign-rules";

/** A draft envelope for the Quendrial Digital ID provider with no signers or fields, with the
 *  given fields set. */
export function sampleEnvelope(fields: Partial<Envelope> = {}): Envelope {
  return {
    id: "env_1",
    title: "Lease",
    status: "draft",
    provider_id: "prov_quendrial_digital_id",
    provider_kind: "quendrial_digital_id",
    requested_level: "ades",
    auth_policy: "quendrial_preferred",
    doc_mdp_mode: "lock_on_final",
    source_file_name: "lease.pdf",
    source_sha256: "",
    local_signed_pdf_path: "",
    project_id: "",
    project_task_id: "",
    template_id: "",
    reminder_count: 0,
    updated_at_ms: 1,
    signers: [],
    fields: [],
    ...fields,
  };
}
