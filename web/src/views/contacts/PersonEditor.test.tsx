import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { resetConnectionForTest } from "../../shell/connection";
import { stubServiceLinks } from "../../shell/service-stubs.test-support";
import { PersonEditor } from "./ProfileEditors";
import type { Person } from "./contact-rules";
import { sampleCompany, samplePerson } from "./test-fixtures";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";

const dom = mountedRoot({ clearStorage: true, language: "en" });
const anna = samplePerson({ id: "p_anna", name: "Anna", updated_at_ms: 42 });

/** The service answers every request with `status` and `body`; the requests are kept. */
function serviceAnswers(status: number, body: unknown) {
  const requests: Array<{ url: string; body: unknown }> = [];
  stubServiceLinks(async () => new Response(null, { status: 500 }));
  const fetchStub = globalThis.fetch as ReturnType<typeof vi.fn>;
  fetchStub.mockImplementation(async (input: RequestInfo | URL, init?: RequestInit) => {
    requests.push({ url: String(input), body: init?.body ? JSON.parse(String(init.body)) : null });
    return new Response(JSON.stringify(body), { status });
  });
  return requests;
}

function drawEditor() {
  const calls = { toast: vi.fn(), saved: vi.fn(), close: vi.fn() };
  drawTranslated(
    dom,
    <PersonEditor
      person={anna}
      companies={[]}
      people={[anna]}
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
  await act(async () => find("person-save")!.click());
}

beforeEach(() => resetConnectionForTest());
afterEach(() => vi.unstubAllGlobals());

describe("the person editor's save", () => {
  it("sends only the changed fields with the loaded revision, then tells, reloads and closes", async () => {
    const requests = serviceAnswers(200, { ...anna });
    const calls = drawEditor();
    await pressSave();
    await vi.waitFor(() => expect(calls.close).toHaveBeenCalled());
    const update = requests.find((request) => request.url.includes("p_anna"));
    expect(update?.body).toMatchObject({ expected_updated_at_ms: 42 });
    expect(update?.body).not.toHaveProperty("name");
    expect(calls.toast).toHaveBeenCalledWith("Contact updated.");
    expect(calls.saved).toHaveBeenCalledWith("p_anna");
    expect(calls.close).toHaveBeenCalled();
  });

  it("after a save refused for a stale revision offers the reload instead of a toast", async () => {
    serviceAnswers(409, { error: "stale" });
    const calls = drawEditor();
    await pressSave();
    await vi.waitFor(() => expect(find("person-stale")).not.toBeNull());
    expect(find("person-stale")?.textContent).toContain("changed in another window");
    expect(calls.toast).not.toHaveBeenCalled();
    expect(calls.close).not.toHaveBeenCalled();
    act(() => find("person-reload")!.click());
    expect(calls.saved).toHaveBeenCalledWith("p_anna");
    expect(calls.close).toHaveBeenCalled();
  });

  it("tells any other failure in a toast and stays open", async () => {
    serviceAnswers(500, { error: "disk full" });
    const calls = drawEditor();
    await pressSave();
    await vi.waitFor(() => expect(calls.toast).toHaveBeenCalledWith("disk full"));
    expect(find("person-stale")).toBeNull();
    expect(calls.saved).not.toHaveBeenCalled();
    expect(calls.close).not.toHaveBeenCalled();
  });
});

/** The service holds `stored`, whose saves carry the revision check: a save naming another
 *  revision than the stored one is refused with 409. The bodies of the saves are kept. */
function revisionCheckingService(stored: { person: Person }) {
  const saves: Array<Record<string, unknown>> = [];
  stubServiceLinks(async () => new Response(null, { status: 500 }));
  const fetchStub = globalThis.fetch as ReturnType<typeof vi.fn>;
  fetchStub.mockImplementation(async (input: RequestInfo | URL, init?: RequestInit) => {
    const path = new URL(String(input), "http://localhost").pathname;
    if (path === "/api/contacts/directory") {
      return new Response(JSON.stringify({ people: [stored.person], companies: [], agents: [] }), { status: 200 });
    }
    if (!path.startsWith("/api/contacts/person/")) return new Response("[]", { status: 200 });
    const body = JSON.parse(String(init?.body ?? "{}")) as Record<string, unknown>;
    saves.push(body);
    const { expected_updated_at_ms: revision, ...change } = body;
    if (revision !== stored.person.updated_at_ms) {
      return new Response(
        JSON.stringify({ ok: false, error: "A rekordot időközben egy másik ablak módosította. Töltsd újra." }),
        {
          status: 409,
        },
      );
    }
    stored.person = { ...stored.person, ...change, updated_at_ms: (stored.person.updated_at_ms ?? 0) + 1 } as Person;
    return new Response(JSON.stringify(stored.person), { status: 200 });
  });
  return saves;
}

describe("a person save refused because another window changed the person", () => {
  it("puts the typed phone on the other window's e-mail and saves both without a question", async () => {
    const stored = { person: { ...anna, email: "anna@example.org", updated_at_ms: 43 } };
    const saves = revisionCheckingService(stored);
    const calls = drawEditor();
    typeInto(find("person-phone") as HTMLInputElement, "+36 1 234 5678");
    await pressSave();
    await vi.waitFor(() => expect(calls.close).toHaveBeenCalled());
    // The refused save, then the merged one with the stored revision; neither sends the e-mail.
    expect(saves).toHaveLength(2);
    expect(saves[0]).toMatchObject({ phone: "+36 1 234 5678", expected_updated_at_ms: 42 });
    expect(saves[1]).toMatchObject({ phone: "+36 1 234 5678", expected_updated_at_ms: 43 });
    expect(saves[1]).not.toHaveProperty("email");
    expect(stored.person).toMatchObject({ email: "anna@example.org", phone: "+36 1 234 5678" });
    expect(calls.toast).toHaveBeenCalledWith("The other window's changes were taken in; yours were kept.");
    expect(calls.toast).toHaveBeenCalledWith("Contact updated.");
  });

  it.each([
    { side: "mine", phone: "+36 1 111 1111" },
    { side: "theirs", phone: "+36 1 999 9999" },
  ])("where both changed the phone shows both and saves the one kept ($side)", async ({ side, phone }) => {
    const stored = { person: { ...anna, phone: "+36 1 999 9999", email: "anna@example.org", updated_at_ms: 43 } };
    const saves = revisionCheckingService(stored);
    const calls = drawEditor();
    typeInto(find("person-phone") as HTMLInputElement, "+36 1 111 1111");
    await pressSave();
    await vi.waitFor(() => expect(find("merge-conflict")).not.toBeNull());
    const conflict = find("merge-conflict")!;
    expect(conflict.dataset.field).toBe("phone");
    expect(conflict.textContent).toContain("Phone");
    expect(conflict.querySelector("[data-testid=merge-mine]")!.textContent).toBe("+36 1 111 1111");
    expect(conflict.querySelector("[data-testid=merge-theirs]")!.textContent).toBe("+36 1 999 9999");
    // The other window's e-mail is in the form already; Save waits for the choice.
    expect((find("person-email") as HTMLInputElement).value).toBe("anna@example.org");
    expect((find("person-save") as HTMLButtonElement).disabled).toBe(true);
    expect(saves).toHaveLength(1);

    act(() => (conflict.querySelector(`[data-testid=merge-keep-${side}]`) as HTMLElement).click());
    expect(find("merge-conflicts")).toBeNull();
    expect((find("person-phone") as HTMLInputElement).value).toBe(phone);
    await pressSave();
    await vi.waitFor(() => expect(calls.close).toHaveBeenCalled());
    expect(saves[1]).toMatchObject({ expected_updated_at_ms: 43 });
    expect(saves[1].phone).toBe(side === "mine" ? phone : undefined);
    expect(saves[1]).not.toHaveProperty("email");
    expect(stored.person).toMatchObject({ phone, email: "anna@example.org" });
  });
});

describe("the person editor's pickers", () => {
  it("offers the person as its own CRM owner but never as its own manager", () => {
    serviceAnswers(200, {});
    drawEditor();
    const choices = (testId: string) =>
      [...dom.container.querySelectorAll<HTMLOptionElement>(`[data-testid="${testId}"] option`)].map((o) => o.value);
    act(() => find("person-tab-crm")!.click());
    expect(choices("person-owner_contact_id")).toEqual(["", "p_anna"]);
    act(() => find("person-tab-org")!.click());
    expect(choices("person-manager_contact_id")).toEqual([""]);
  });
});

describe("the person editor opened as a direct report", () => {
  it("saves a new person under that manager and company, only once a name is typed", async () => {
    const requests = serviceAnswers(200, { id: "p_new" });
    const saved = vi.fn();
    drawTranslated(
      dom,
      <PersonEditor
        person={null}
        preset={{ company_id: "c1", company: "Acme", manager_contact_id: "p_anna" }}
        companies={[sampleCompany({ id: "c1", name: "Acme Ltd" })]}
        people={[anna]}
        groupCatalog={[]}
        fieldDefs={[]}
        onClose={() => {}}
        onSaved={saved}
        showToast={() => {}}
      />,
      "en",
    );
    expect((find("person-save") as HTMLButtonElement).disabled).toBe(true);
    typeInto(find("person-name") as HTMLInputElement, "  Dóra  ");
    await pressSave();
    await vi.waitFor(() => expect(saved).toHaveBeenCalledWith("p_new"));
    const body = requests.find((request) => request.body)?.body;
    expect(body).toMatchObject({
      name: "Dóra",
      source: "manual",
      company_id: "c1",
      company: "Acme Ltd",
      manager_contact_id: "p_anna",
      merged_into_id: "",
    });
    expect(body).not.toHaveProperty("id");
  });
});

describe("leaving the person editor", () => {
  const leave = {
    Escape: () => pressKey("Escape"),
    "the close button": () => act(() => dom.container.querySelector<HTMLElement>("header button.icon-button")!.click()),
    Cancel: () =>
      act(() =>
        [...dom.container.querySelectorAll<HTMLButtonElement>("footer button")]
          .find((button) => button.textContent === "Cancel")!
          .click(),
      ),
    "a click outside": () =>
      act(
        () =>
          void dom.container
            .querySelector(".fc-backdrop")!
            .dispatchEvent(new MouseEvent("mousedown", { bubbles: true })),
      ),
  };

  it.each(Object.entries(leave))("with %s asks before dropping what was typed, and keeps it on no", (_, way) => {
    serviceAnswers(200, {});
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    const calls = drawEditor();
    typeInto(find("person-email") as HTMLInputElement, "anna@new.example");
    way();
    expect(confirm).toHaveBeenCalledWith('Unsaved changes in "Anna". Close without saving?');
    expect(calls.close).not.toHaveBeenCalled();
    expect((find("person-email") as HTMLInputElement).value).toBe("anna@new.example");
    confirm.mockReturnValue(true);
    way();
    expect(calls.close).toHaveBeenCalledTimes(1);
  });

  it("closes at once when nothing was changed, also after a change was taken back", () => {
    serviceAnswers(200, {});
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    const calls = drawEditor();
    const email = find("person-email") as HTMLInputElement;
    const before = email.value;
    typeInto(email, "anna@new.example");
    typeInto(email, before);
    pressKey("Escape");
    expect(confirm).not.toHaveBeenCalled();
    expect(calls.close).toHaveBeenCalledTimes(1);
  });
});
