import { describe, expect, it } from "vitest";
import { english as tr } from "../../i18n/fixed-language.test-support";
import type { Envelope, Signer } from "./esign-rules";
import { sampleEnvelope } from "./test-fixtures";
import {
  clampBox,
  companySigner,
  contactSigner,
  dragMoved,
  duplicateField,
  envelopeTitle,
  fieldSignerId,
  handedFileName,
  inTab,
  initialsOf,
  isDapCompanyBlocked,
  isDuplicateKey,
  matchesSearch,
  meOf,
  moveBox,
  newField,
  openingStep,
  previewPdfName,
  providerLabel,
  resizeBox,
  savedPdfName,
  scenarioMethods,
  scenarioOf,
  sealSigner,
  sendingMethods,
  signersByScenario,
  startMethods,
  stepReachable,
  stepZoom,
  tabCounts,
  kStudioZoom,
  kPreviewZoom,
  type DocTab,
} from "./studio-rules";

const me = { name: "Kiss Anna", email: "anna@example.com", sub: "acc-42" };

function envelope(status: string, signers: Partial<Signer>[] = [], extra: Partial<Envelope> = {}): Envelope {
  return sampleEnvelope({
    id: `env_${status}`,
    title: "Contract",
    status,
    source_file_name: "contract.pdf",
    signers: signers.map((s, i) => ({ id: `s${i}`, name: `N${i}`, email: `n${i}@x.hu`, status: "pending", ...s })),
    ...extra,
  });
}

describe("the user as a signer", () => {
  it("takes the name, else the user name, else the mail's local part, else a fixed label", () => {
    const cases: [Parameters<typeof meOf>[0], string, string][] = [
      [{ name: "Anna", email: "a@x.hu" }, "Anna", "a@x.hu"],
      [{ preferred_username: "anna.k", email: "a@x.hu" }, "anna.k", "a@x.hu"],
      [{ email: "bela@x.hu" }, "bela", "bela@x.hu"],
      [null, "My Signature", "me@quendrial.local"],
    ];
    for (const [user, name, email] of cases)
      expect(meOf(user, tr), JSON.stringify(user)).toMatchObject({ name, email });
  });

  it("adds the own signer once, first, and renumbers the others from 2 in the scenario with others", () => {
    const others: Signer[] = [
      { id: "sgn_1", name: "Bob", email: "bob@x.hu", signing_order: 1 },
      { id: "sgn_2", name: "Cili", email: "cili@x.hu", signing_order: 2 },
    ];
    const written = signersByScenario("me_and_others", others, me, 1000);
    expect(written.map((s) => [s.id, s.signing_order])).toEqual([
      ["sgn_self_1000", 1],
      ["sgn_1", 2],
      ["sgn_2", 3],
    ]);
    expect(written[0]).toMatchObject({ name: "Kiss Anna", email: "anna@example.com", quendrial_sub: "acc-42" });
    // Written again (Next twice), nothing is added: the own signer is recognised by id or mail.
    expect(signersByScenario("me_and_others", written, me, 2000)).toBe(written);
    const byMail = [{ id: "x", name: "Anna", email: "ANNA@example.com" }, ...others];
    expect(signersByScenario("me_and_others", byMail, me, 3000)).toBe(byMail);
  });

  it("writes the own signer alone for self with none, and leaves others' lists as they are", () => {
    expect(signersByScenario("self", [], me, 5).map((s) => s.id)).toEqual(["sgn_self_5"]);
    const one: Signer[] = [{ id: "a", name: "A", email: "a@x.hu" }];
    expect(signersByScenario("self", one, me, 5)).toBe(one);
    expect(signersByScenario("others", [], me, 5)).toEqual([]);
    expect(signersByScenario("others", one, me, 5)).toBe(one);
  });

  it("seals for my signer, else the first", () => {
    const list: Signer[] = [
      { id: "a", name: "A", email: "a@x.hu" },
      { id: "sgn_self_9", name: "Me", email: "other@x.hu" },
    ];
    expect(sealSigner(list, me)?.id).toBe("sgn_self_9");
    expect(sealSigner(list.slice(0, 1), me)?.id).toBe("a");
    expect(sealSigner([], me)).toBeNull();
  });

  it("makes signers from a company signatory and from a contact with the fallbacks", () => {
    const company = {
      id: "c1",
      name: "ACME Kft.",
      billing_email: "bill@acme.hu",
      email: "info@acme.hu",
      phone: "+36 1",
    };
    const existing: Signer[] = [{ id: "x", name: "X", email: "x@x.hu", signing_order: 4 }];
    expect(companySigner(company, { name: "Kovács", signing_mode: "joint" }, existing, 7)).toMatchObject({
      id: "sgn_7",
      name: "Kovács",
      email: "bill@acme.hu",
      phone: "+36 1",
      legal_capacity: "company",
      company_id: "c1",
      company_name: "ACME Kft.",
      signing_mode: "joint",
      signing_order: 5,
      role: "signer",
      status: "pending",
    });
    expect(companySigner({ ...company, billing_email: "" }, { name: "K", email: "k@acme.hu" }, [], 7)).toMatchObject({
      email: "k@acme.hu",
      signing_mode: "sole",
      signing_order: 1,
    });
    expect(companySigner({ id: "c2", name: "Bare" }, null, [], 7).email).toMatch(/@/);
    expect(
      contactSigner({ id: "p1", name: "Béla", email: "", company: "Beta", quendrial_id: "acc-9" }, [], 8),
    ).toMatchObject({ contact_id: "p1", company_name: "Beta", quendrial_sub: "acc-9", legal_capacity: "personal" });
  });
});

describe("the document list", () => {
  const all = [
    envelope("draft"),
    envelope("ready_for_review", [{ email: "Anna@Example.com" }]),
    envelope("sent", [{ quendrial_sub: "ACC-42", email: "someone@x.hu" }]),
    envelope("in_progress", [{ email: "anna@example.com", status: "signed" }]),
    envelope("partially_signed"),
    envelope("completed", [{ email: "anna@example.com" }]),
    envelope("voided", [{ email: "anna@example.com" }]),
  ];

  it("puts each envelope in its tabs; the inbox holds those waiting for my signature", () => {
    const table: [DocTab, string[]][] = [
      ["all", all.map((e) => e.status)],
      ["drafts", ["draft", "ready_for_review"]],
      ["inbox", ["ready_for_review", "sent"]],
      ["sent", ["sent", "in_progress", "partially_signed"]],
      ["completed", ["completed"]],
      ["templates", []],
    ];
    for (const [tab, statuses] of table)
      expect(
        all.filter((e) => inTab(e, tab, me)).map((e) => e.status),
        tab,
      ).toEqual(statuses);
    expect(tabCounts(all, 3, me)).toEqual({ all: 7, drafts: 2, inbox: 2, sent: 3, completed: 1, templates: 3 });
  });

  it("does not match an empty account id against signers without one", () => {
    const noSub = { ...me, sub: "", email: "nobody@x.hu" };
    expect(inTab(envelope("sent", [{ quendrial_sub: "" }]), "inbox", noSub)).toBe(false);
  });

  it("searches the title, the provider kind and the signers, trimmed and ignoring case", () => {
    const e = envelope("sent", [{ name: "Nagy Béla", email: "bela@beta.hu" }], {
      title: "NDA Alpha",
      provider_kind: "dap_b2c",
    });
    for (const text of ["", "  alpha ", "DAP_", "béla", "BETA.HU"]) expect(matchesSearch(e, text), text).toBe(true);
    expect(matchesSearch(e, "gamma")).toBe(false);
  });
});

describe("opening and the stepper", () => {
  it("reads the scenario of an envelope from its signers", () => {
    expect(scenarioOf(envelope("draft"), me)).toBe("self");
    expect(scenarioOf(envelope("draft", [{ email: "anna@example.com" }]), me)).toBe("self");
    expect(scenarioOf(envelope("draft", [{ email: "bob@x.hu" }]), me)).toBe("me_and_others");
    expect(scenarioOf(envelope("draft", [{ email: "anna@example.com" }, {}]), me)).toBe("me_and_others");
  });

  it("opens at the step asked, else 3 with a file, else 1", () => {
    expect(openingStep(envelope("draft"), 4)).toBe(4);
    expect(openingStep(envelope("draft"))).toBe(3);
    expect(openingStep(envelope("draft", [], { source_file_name: "" }))).toBe(1);
  });

  it("lets a step be chosen when it is the first or something exists", () => {
    const none = { envelope: false, file: false, title: false };
    expect(stepReachable(1, none)).toBe(true);
    expect(stepReachable(3, none)).toBe(false);
    for (const key of ["envelope", "file", "title"] as const)
      expect(stepReachable(4, { ...none, [key]: true })).toBe(true);
  });

  it("chooses the delivery methods of a scenario", () => {
    expect(startMethods("self")).toEqual(["link_file"]);
    expect(startMethods("others")).toEqual(["link_file", "email_client"]);
    expect(scenarioMethods("self", ["murrowen", "email_client"])).toEqual(["link_file"]);
    expect(scenarioMethods("others", ["link_file"])).toEqual(["link_file", "email_client"]);
    expect(scenarioMethods("me_and_others", ["murrowen", "draevolinth"])).toEqual(["murrowen", "draevolinth"]);
  });

  it("titles the envelope from the typed text, the file, or a default", () => {
    expect(envelopeTitle("  Lease  ", "x.pdf", tr)).toBe("Lease");
    expect(envelopeTitle(" ", "Bérleti szerződés.PDF", tr)).toBe("Bérleti szerződés");
    expect(envelopeTitle("", undefined, tr)).toBe("New Document to Sign");
    expect(handedFileName("local:///home/u/docs/contract.pdf")).toBe("contract.pdf");
    expect(handedFileName("local://")).toBe("Szerzodes.pdf");
  });
});

describe("fields", () => {
  const context = { signerId: "s1", label: "Signature", myName: "kiss anna béla dénes", today: "2026-12-28", now: 77 };

  it("inserts centred with the type's size and keeps a field at a corner inside the page", () => {
    const table: [number, number, object][] = [
      [0.5, 0.5, { x_norm: 0.36, y_norm: 0.4525, w_norm: 0.28, h_norm: 0.095 }],
      [0, 0, { x_norm: 0, y_norm: 0 }],
      [1, 1, { x_norm: 0.72, y_norm: 0.905 }],
      [Number.NaN, Number.POSITIVE_INFINITY, { x_norm: 0, y_norm: 0 }],
    ];
    for (const [x, y, box] of table) expect(newField("signature", x, y, 2, context), `${x},${y}`).toMatchObject(box);
    const text = newField("text", 1, 1, 0, context);
    expect([text.x_norm, text.y_norm, text.w_norm, text.h_norm]).toEqual([0.8, 0.952, 0.2, 0.048]);
    expect(text).toMatchObject({ id: "fld_77", required: true, locked_by_sign: true, options: [], regex_pattern: "" });
  });

  it("fills the value of date and initials fields", () => {
    expect(newField("date_signed", 0.5, 0.5, 0, context).value).toBe("2026-12-28");
    expect(newField("initials", 0.5, 0.5, 0, context).value).toBe("KAB");
    expect(newField("company_stamp", 0.5, 0.5, 0, context).value).toBe("");
    expect(initialsOf("ödön  über")).toBe("ÖÜ");
  });

  it("clamps sizes and positions to four decimals, a non-finite value to the lower bound", () => {
    expect(clampBox({ x_norm: 0.99, y_norm: -1, w_norm: 2, h_norm: 0.001 })).toEqual({
      x_norm: 0.1,
      y_norm: 0,
      w_norm: 0.9,
      h_norm: 0.025,
    });
    expect(clampBox({ x_norm: 0.123456, y_norm: 0.5, w_norm: Number.NaN, h_norm: 0.1 })).toEqual({
      x_norm: 0.1235,
      y_norm: 0.5,
      w_norm: 0.04,
      h_norm: 0.1,
    });
  });

  it("gives a new field the target signer, else the first, else self", () => {
    const signers: Signer[] = [
      { id: "a", name: "A", email: "" },
      { id: "b", name: "B", email: "" },
    ];
    expect(fieldSignerId("b", signers)).toBe("b");
    expect(fieldSignerId("gone", signers)).toBe("a");
    expect(fieldSignerId("", [])).toBe("self");
  });

  const start = { x_norm: 0.5, y_norm: 0.5, w_norm: 0.2, h_norm: 0.1 };
  it("moves within the page", () => {
    expect(moveBox(start, 0.1, -0.1)).toEqual({ ...start, x_norm: 0.6, y_norm: 0.4 });
    expect(moveBox(start, 1, 1)).toEqual({ ...start, x_norm: 0.8, y_norm: 0.9 });
    expect(moveBox(start, -1, -1)).toEqual({ ...start, x_norm: 0, y_norm: 0 });
  });

  it("resizes from each handle with the minimum size, nw keeping the right and bottom edges", () => {
    const table: [Parameters<typeof resizeBox>[1], number, number, object][] = [
      ["se", 0.1, 0.05, { x_norm: 0.5, y_norm: 0.5, w_norm: 0.3, h_norm: 0.15 }],
      ["se", 1, 1, { w_norm: 0.5, h_norm: 0.5 }],
      ["se", -1, -1, { w_norm: 0.08, h_norm: 0.035 }],
      ["e", 0.1, 0.3, { w_norm: 0.3, h_norm: 0.1 }],
      ["s", 0.3, 0.1, { w_norm: 0.2, h_norm: 0.2 }],
      ["nw", -0.1, -0.1, { x_norm: 0.4, y_norm: 0.4, w_norm: 0.3, h_norm: 0.2 }],
      ["nw", -1, -1, { x_norm: 0, y_norm: 0, w_norm: 0.7, h_norm: 0.6 }],
      ["nw", 1, 1, { x_norm: 0.62, y_norm: 0.565, w_norm: 0.08, h_norm: 0.035 }],
    ];
    for (const [handle, dx, dy, box] of table)
      expect(resizeBox(start, handle, dx, dy), `${handle} ${dx},${dy}`).toMatchObject(box);
  });

  it("counts a drag only beyond 3 px", () => {
    expect(dragMoved(3, -3)).toBe(false);
    expect(dragMoved(0, 3.5)).toBe(true);
    expect(dragMoved(-4, 0)).toBe(true);
  });

  it("duplicates moved by 0.03 and kept inside, with a fresh id", () => {
    const field = newField("signature", 1, 1, 0, context);
    const copy = duplicateField(field, 99, 0.4567);
    expect(copy.id).toBe("fld_99_456");
    expect([copy.x_norm, copy.y_norm]).toEqual([0.72, 0.905]);
    const mid = duplicateField({ ...field, x_norm: 0.1, y_norm: 0.2 }, 1, 0);
    expect([mid.x_norm, mid.y_norm]).toEqual([0.13, 0.23]);
  });

  it("takes Ctrl+D or Cmd+D as duplicate, never while typing", () => {
    const key = (over: object) => ({ key: "d", ctrlKey: false, metaKey: false, ...over });
    expect(isDuplicateKey(key({ ctrlKey: true }), "DIV")).toBe(true);
    expect(isDuplicateKey(key({ metaKey: true, key: "D" }), "BODY")).toBe(true);
    for (const tag of ["INPUT", "TEXTAREA", "SELECT"]) expect(isDuplicateKey(key({ ctrlKey: true }), tag)).toBe(false);
    expect(isDuplicateKey(key({}), "DIV")).toBe(false);
    // a dialog over the studio (the signature dialog, the palette) keeps its keys
    expect(isDuplicateKey(key({ ctrlKey: true }), "BUTTON", true)).toBe(false);
  });

  it("zooms in steps of 0.15 within the range, to two decimals", () => {
    expect(stepZoom(1, 1, kStudioZoom)).toBe(1.15);
    expect(stepZoom(1.45, 1, kStudioZoom)).toBe(1.6);
    expect(stepZoom(1.6, 1, kStudioZoom)).toBe(1.6);
    expect(stepZoom(0.85, -1, kStudioZoom)).toBe(0.75);
    expect(stepZoom(1.9, 1, kPreviewZoom)).toBe(2);
  });
});

describe("sending and files", () => {
  const provider = (kind: string) => ({ id: "p", kind, display_name: "P", enabled: true });
  it("adds qtsp only for a provider other than the built-in one, without duplicates", () => {
    expect(sendingMethods(["email_client"], provider("quendrial_digital_id"))).toEqual(["email_client"]);
    expect(sendingMethods([], undefined)).toEqual(["link_file"]);
    expect(sendingMethods(["link_file"], provider("adobe_sign"))).toEqual(["link_file", "qtsp"]);
    expect(sendingMethods(["qtsp", "link_file"], provider("dap_b2c"))).toEqual(["qtsp", "link_file"]);
  });

  it("blocks a DÁP envelope with a company signer", () => {
    expect(isDapCompanyBlocked(envelope("draft", [{ legal_capacity: "company" }], { provider_kind: "dap_b2c" }))).toBe(
      true,
    );
    expect(isDapCompanyBlocked(envelope("draft", [{ legal_capacity: "personal" }], { provider_kind: "dap_b2c" }))).toBe(
      false,
    );
    expect(isDapCompanyBlocked(envelope("draft", [{ legal_capacity: "company" }]))).toBe(false);
  });

  it("names the saved files after the source file or the title", () => {
    expect(savedPdfName(envelope("completed"))).toBe("contract_alairt.pdf");
    expect(savedPdfName(envelope("sent"))).toBe("contract_tessorin.pdf");
    expect(savedPdfName(envelope("sent", [], { source_file_name: "", title: "Lease" }))).toBe("Lease_tessorin.pdf");
    expect(previewPdfName(envelope("draft", [], { source_file_name: "A.PDF" }))).toBe("A_elonezet.pdf");
  });

  it("marks a disabled provider other than the built-in one as needing setup", () => {
    expect(providerLabel({ id: "x", kind: "adobe_sign", display_name: "Adobe", enabled: false }, tr)).toBe(
      "Adobe (Needs setup)",
    );
    expect(
      providerLabel(
        { id: "prov_quendrial_digital_id", kind: "quendrial_digital_id", display_name: "Q", enabled: false },
        tr,
      ),
    ).toBe("Q");
  });

  it("names a provider the service lists from the start in the page's language", () => {
    const dap = { id: "prov_dap", kind: "dap_b2c", display_name: "DÁP eAláírás (Kizárólag magánszemély B2C!)" };
    expect(providerLabel({ ...dap, enabled: true }, tr)).toBe("DÁP eSign (private persons only, B2C!)");
    expect(providerLabel({ ...dap, enabled: false }, tr)).toBe("DÁP eSign (private persons only, B2C!) (Needs setup)");
  });
});
