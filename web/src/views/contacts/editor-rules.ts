// The profile editors' rules, kept apart from the components so they can be tested: calendar
// dates as UTC-midnight milliseconds and the bodies the person and company saves send.
import { commaOrLineList } from "../../helpers/typed-lists";

/** A stored time as its ISO date (UTC); nothing for 0 or less. */
export function isoDate(ms: unknown): string {
  const value = Number(ms);
  return Number.isFinite(value) && value > 0 ? new Date(value).toISOString().slice(0, 10) : "";
}

/** A chosen ISO date as the milliseconds of its UTC midnight; 0 when empty or unreadable. */
export function dateMs(iso: string): number {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(iso.trim())) return 0;
  const value = Date.parse(`${iso.trim()}T00:00:00Z`);
  return Number.isFinite(value) ? value : 0;
}

export interface Signatory {
  name: string;
  role: string;
  signing_mode: string;
  email: string;
  phone: string;
}

export interface Owner {
  name: string;
  ownership_pct: number;
  tax_or_id: string;
  role_note: string;
}

export interface BankAccount {
  bank_name: string;
  iban: string;
  swift_bic: string;
  currency: string;
  is_primary: boolean;
}

export const newSignatory = (): Signatory => ({ name: "", role: "", signing_mode: "individual", email: "", phone: "" });
export const newOwner = (): Owner => ({ name: "", ownership_pct: 50, tax_or_id: "", role_note: "" });
/** A new bank account; only the first one added to an empty list is the primary. */
export const newBankAccount = (existing: BankAccount[]): BankAccount => ({
  bank_name: "",
  iban: "",
  swift_bic: "",
  currency: "HUF",
  is_primary: existing.length === 0,
});

/** Zero, empty or unreadable payment terms are 30 days. */
export function paymentDays(value: string | number): number {
  const days = Math.trunc(Number(value));
  return Number.isFinite(days) && days > 0 ? days : 30;
}

/** The typed IBAN, else the primary account's, else the first account's, else empty. */
export function primaryIban(typed: string, accounts: BankAccount[]): string {
  if (typed.trim()) return typed.trim();
  const primary = accounts.find((account) => account.is_primary && account.iban.trim()) ?? accounts[0];
  return primary?.iban.trim() ?? "";
}

/** A number typed in a field, 0 when empty or invalid. */
export function numberOr0(value: string | number): number {
  const number = Number(value);
  return value === "" || !Number.isFinite(number) ? 0 : number;
}

const trimmed = (record: Record<string, unknown>) =>
  Object.fromEntries(
    Object.entries(record).map(([key, value]) => [key, typeof value === "string" ? value.trim() : value]),
  );

/** The company body from the editor's fields: rows without a name or account dropped. */
export function companyBody(
  form: Record<string, unknown>,
  rows: { signatories: Signatory[]; owners: Owner[]; accounts: BankAccount[] },
): Record<string, unknown> {
  const accounts = rows.accounts
    .filter((account) => account.iban.trim() || account.bank_name.trim())
    .map((account) => trimmed({ ...account }) as unknown as BankAccount);
  const { next_followup: followup, ...body } = trimmed(form);
  return {
    ...body,
    teaor_secondary: commaOrLineList(String(form.teaor_secondary ?? "")),
    tags: commaOrLineList(String(form.tags ?? "")),
    sites_branches: (form.sites_branches as string[] | undefined)?.map((s) => s.trim()).filter(Boolean) ?? [],
    notes: form.notes ?? "",
    authorized_signatories: rows.signatories.filter((row) => row.name.trim()).map((row) => trimmed({ ...row })),
    owners_ubo: rows.owners
      .filter((row) => row.name.trim())
      .map((row) => ({ ...trimmed({ ...row }), ownership_pct: numberOr0(row.ownership_pct) })),
    bank_accounts: accounts,
    bank_iban: primaryIban(String(form.bank_iban ?? ""), accounts),
    payment_terms_days: paymentDays(String(form.payment_terms_days ?? "")),
    deal_value: numberOr0(String(form.deal_value ?? "")),
    next_followup_ms: dateMs(String(followup ?? "")),
  };
}
