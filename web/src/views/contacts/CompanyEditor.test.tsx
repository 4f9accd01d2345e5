import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { resetConnectionForTest } from "../../shell/connection";
import { stubServiceLinks } from "../../shell/service-stubs.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { CompanyEditor } from "./ProfileEditors";
import type { Company } from "./contact-rules";
import { sampleCompany, sampleDirectory } from "./test-fixtures";

const dom = mountedRoot({ clearStorage: true, language: "en" });
const acme = sampleCompany({
  id: "c_acme",
  name: "Acme",
  phone: "+36 1 000 0000",
  email: "info@acme.example",
  notes: "kept",
  authorized_signatories: [{ name: "Béla", role: "CEO", signing_mode: "individual", email: "", phone: "" }],
  updated_at_ms: 42,
} as Partial<Company>);

/** The service holds `stored`, whose saves carry the revision check: a save naming another
 *  revision than the stored one is refused with 409, else it replaces the company. The bodies of
 *  the saves are kept. */
function revisionCheckingService(stored: { company: Company }) {
  const saves: Array<Record<string, unknown>> = [];
  stubServiceLinks(async () => new Response(null, { status: 500 }));
  const fetchStub = globalThis.fetch as ReturnType<typeof vi.fn>;
  fetchStub.mockImplementation(async (input: RequestInfo | URL, init?: RequestInit) => {
    const path = new URL(String(input), "http://localhost").pathname;
    if (path === "/api/contacts/directory") {
      return new Response(JSON.stringify(sampleDirectory([], [stored.company])), { status: 200 });
    }
    if (!path.startsWith("/api/companies/")) return new Response("[]", { status: 200 });
    const body = JSON.parse(String(init?.body ?? "{}")) as Record<string, unknown>;
    saves.push(body);
    const { expected_updated_at_ms: revision, ...whole } = body;
    if (revision !== undefined && revision !== stored.company.updated_at_ms) {
      return new Response(
        JSON.stringify({ ok: false, error: "A rekordot időközben egy másik ablak módosította. Töltsd újra." }),
        { status: 409 },
      );
    }
    stored.company = { ...whole, updated_at_ms: (stored.company.updated_at_ms ?? 0) + 1 } as unknown as Company;
    return new Response(JSON.stringify(stored.company), { status: 200 });
  });
  return saves;
}

function drawEditor() {
  const calls = { toast: vi.fn(), saved: vi.fn(), close: vi.fn() };
  drawTranslated(
    dom,
    <CompanyEditor
      company={acme}
      companies={[acme]}
      people={[]}
      groupCatalog={[]}
      fieldDefs={[]}
      onClose={calls.close}
      onSaved={calls.saved}
      showToast={calls.toast}
    />,
    "en",
  );
  return calls;
}

const find = (testId: string) => dom.container.querySelector(`[data-testid="${testId}"]`) as HTMLElement | null;

async function pressSave() {
  await act(async () => find("company-save")!.click());
}

beforeEach(() => resetConnectionForTest());
afterEach(() => vi.unstubAllGlobals());

describe("a company save refused because another window changed the company", () => {
  it("puts the typed phone on the other window's e-mail and saves the whole company again", async () => {
    const stored = { company: { ...acme, email: "office@acme.example", updated_at_ms: 43 } };
    const saves = revisionCheckingService(stored);
    const calls = drawEditor();
    typeInto(find("company-phone") as HTMLInputElement, "+36 1 234 5678");
    await pressSave();
    await vi.waitFor(() => expect(calls.close).toHaveBeenCalled());
    // The refused save from the opened copy, then the merged one with the stored revision.
    expect(saves).toHaveLength(2);
    expect(saves[0]).toMatchObject({
      phone: "+36 1 234 5678",
      email: "info@acme.example",
      expected_updated_at_ms: 42,
    });
    expect(saves[1]).toMatchObject({
      phone: "+36 1 234 5678",
      email: "office@acme.example",
      expected_updated_at_ms: 43,
    });
    // What neither window touched stays as stored.
    expect(stored.company).toMatchObject({
      name: "Acme",
      notes: "kept",
      email: "office@acme.example",
      phone: "+36 1 234 5678",
      authorized_signatories: [{ name: "Béla", role: "CEO" }],
    });
    expect(calls.toast).toHaveBeenCalledWith("The other window's changes were taken in; yours were kept.");
    expect(calls.toast).toHaveBeenCalledWith("Company profile updated.");
    expect(calls.saved).toHaveBeenCalledWith("c_acme");
  });

  it.each([
    { side: "mine", phone: "+36 1 111 1111" },
    { side: "theirs", phone: "+36 1 999 9999" },
  ])("where both changed the phone shows both and saves the one kept ($side)", async ({ side, phone }) => {
    const stored = {
      company: { ...acme, phone: "+36 1 999 9999", email: "office@acme.example", updated_at_ms: 43 },
    };
    const saves = revisionCheckingService(stored);
    const calls = drawEditor();
    typeInto(find("company-phone") as HTMLInputElement, "+36 1 111 1111");
    await pressSave();
    await vi.waitFor(() => expect(find("merge-conflict")).not.toBeNull());
    const conflicts = dom.container.querySelectorAll<HTMLElement>("[data-testid=merge-conflict]");
    expect(conflicts).toHaveLength(1);
    const conflict = conflicts[0];
    expect(conflict.dataset.field).toBe("phone");
    expect(conflict.textContent).toContain("Phone");
    expect(conflict.querySelector("[data-testid=merge-mine]")!.textContent).toBe("+36 1 111 1111");
    expect(conflict.querySelector("[data-testid=merge-theirs]")!.textContent).toBe("+36 1 999 9999");
    // The other window's e-mail is in the form already; Save waits for the choice.
    expect((find("company-email") as HTMLInputElement).value).toBe("office@acme.example");
    expect((find("company-save") as HTMLButtonElement).disabled).toBe(true);
    expect(saves).toHaveLength(1);

    act(() => (conflict.querySelector(`[data-testid=merge-keep-${side}]`) as HTMLElement).click());
    expect(find("merge-conflicts")).toBeNull();
    expect((find("company-phone") as HTMLInputElement).value).toBe(phone);
    await pressSave();
    await vi.waitFor(() => expect(calls.close).toHaveBeenCalled());
    expect(saves).toHaveLength(2);
    expect(saves[1]).toMatchObject({ phone, email: "office@acme.example", expected_updated_at_ms: 43 });
    expect(stored.company).toMatchObject({ phone, email: "office@acme.example", notes: "kept" });
  });

  it("offers the reload when the company cannot be read again", async () => {
    const stored = { company: { ...acme, updated_at_ms: 43 } };
    revisionCheckingService(stored);
    const fetchStub = globalThis.fetch as ReturnType<typeof vi.fn>;
    const answer = fetchStub.getMockImplementation() as (
      input: RequestInfo | URL,
      init?: RequestInit,
    ) => Promise<Response>;
    // Deleted in another window: the directory no longer lists it.
    fetchStub.mockImplementation(async (input: RequestInfo | URL, init?: RequestInit) =>
      new URL(String(input), "http://localhost").pathname === "/api/contacts/directory"
        ? new Response(JSON.stringify(sampleDirectory([], [])), { status: 200 })
        : answer(input, init),
    );
    const calls = drawEditor();
    typeInto(find("company-phone") as HTMLInputElement, "+36 1 234 5678");
    await pressSave();
    await vi.waitFor(() => expect(find("company-stale")).not.toBeNull());
    expect(find("company-stale")?.textContent).toContain("changed in another window");
    expect(calls.close).not.toHaveBeenCalled();
    act(() => find("company-reload")!.click());
    expect(calls.saved).toHaveBeenCalledWith("c_acme");
    expect(calls.close).toHaveBeenCalled();
  });
});
