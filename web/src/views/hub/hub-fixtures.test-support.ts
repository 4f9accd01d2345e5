// For the hub's tests: a quick contact with every field filled in, changed where a test says.
// Never part of the page.
import type { QuickContact } from "./hub-rules";

/** A manual colleague named by its id, with `fields` over it. */
export const quickContact = (id: string, fields: Partial<QuickContact> = {}): QuickContact => ({
  id,
  name: id,
  email: "",
  phone: "",
  company: "",
  notes: "",
  role_tag: "colleague",
  source: "manual",
  ...fields,
});
