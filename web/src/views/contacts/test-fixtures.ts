// Sample records for the contacts view's tests: a person and a company with every field empty
// but the ones a test sets.
import type { Company, Directory, Person } from "./contact-rules";

export const samplePerson = (fields: Partial<Person>): Person =>
  ({
    id: "p",
    name: "",
    email: "",
    phone: "",
    company: "",
    role_tag: "colleague",
    quendrial_id: "",
    source: "manual",
    notes: "",
    created_at_ms: 0,
    title: "",
    company_id: "",
    organization_ids: [],
    tags: [],
    groups: [],
    department: "",
    manager_contact_id: "",
    org_position: "",
    salutation: "",
    first_name: "",
    last_name: "",
    extra_emails: [],
    extra_phones: [],
    whatsapp: "",
    telegram: "",
    linkedin_url: "",
    website: "",
    address: "",
    tax_id: "",
    birthday: "",
    crm_stage: "active",
    merged_into_id: "",
    merged_children: [],
    ...fields,
  }) as Person;

export const sampleCompany = (fields: Partial<Company>): Company =>
  ({
    id: "c",
    name: "",
    company_type: "client",
    email: "",
    phone: "",
    address: "",
    website: "",
    industry: "",
    tax_number: "",
    registration_number: "",
    eu_vat_number: "",
    bank_iban: "",
    short_name: "",
    legal_form: "",
    org_department: "",
    parent_company_id: "",
    tags: [],
    groups: [],
    notes: "",
    crm_stage: "active",
    merged_into_id: "",
    merged_children: [],
    ...fields,
  }) as Company;

/** A directory of these people and companies, with empty catalogues. */
export const sampleDirectory = (people: Person[], companies: Company[]): Directory => ({
  people,
  companies,
  agents: [],
  all_tags: [],
  all_groups: [],
  custom_field_defs: [],
  group_catalog: [],
});
