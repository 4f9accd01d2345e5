import { beforeEach, describe, expect, it, vi } from "vitest";
import { english, englishWith } from "../../i18n/fixed-language.test-support";

const calls: { name: string; args: unknown[] }[] = [];
const answers: Record<string, unknown> = {};
vi.mock("../../shell/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_target, name: string) =>
        async (...args: unknown[]) => {
          calls.push({ name, args });
          const answer = answers[name];
          return typeof answer === "function" ? answer(...args) : answer;
        },
    },
  ),
  hasRoute: () => true,
}));

// The envelope's document as fetched, and the stamping that marks it: sealing is seen in what it
// uploads.
vi.mock("../../shell/addresses", () => ({ tessorinPdfUrl: async () => "http://service/pdf?token=t" }));
vi.mock("./stamp-fields", () => ({
  defaultStamp: () => null,
  renderStampPng: async () => null,
  stampFields: async (bytes: Uint8Array) => new Uint8Array([...bytes, 0x53]),
}));

import type { EnvelopeField } from "./esign-rules";
import { sampleEnvelope as envelope } from "./test-fixtures";
import { ensureEnvelope, saveFields, sealLocally, sendForSignature, writeSignersAndSettings } from "./studio-actions";
import { kMaxPdfBytes } from "./studio-rules";
import type { TessorinCtl } from "./useTessorin";

function ctlWith(over: Partial<TessorinCtl>) {
  const notes: string[] = [];
  const ctl = {
    tr: english,
    trf: englishWith,
    title: "",
    projectId: "",
    templateId: "",
    providerId: "prov_quendrial_digital_id",
    providers: [],
    level: "ades",
    policy: "quendrial_preferred",
    scenario: "self",
    methods: ["link_file"],
    talkChannel: "",
    connectChannel: "",
    note: "",
    selectedId: "",
    file: null,
    me: { name: "Kiss Anna", email: "anna@example.com", sub: "" },
    setSelectedId: vi.fn(),
    setFile: vi.fn(),
    setDeliveryReport: vi.fn(),
    notify: (text: string) => notes.push(text),
    reload: vi.fn(async () => ({ store: { envelopes: [envelope()] } })),
    fieldSaves: { current: { pending: 0, chain: Promise.resolve() } },
    unstampedPdfs: { current: new Map() },
    showStoredFields: vi.fn(),
    takeChoices: vi.fn(),
    setEnvelopeMerge: vi.fn(),
    ...over,
  } as unknown as TessorinCtl;
  return { ctl, notes };
}

const pdf = (size: number, name = "lease.pdf") =>
  ({ name, size, arrayBuffer: async () => new Uint8Array(Math.min(size, 16)).buffer }) as unknown as File;

beforeEach(() => {
  calls.length = 0;
  for (const key of Object.keys(answers)) delete answers[key];
  answers.tessorinCreateEnvelope = () => envelope();
  answers.tessorinUpdateEnvelope = () => envelope();
});

describe("ensuring the envelope", () => {
  it("creates the envelope but does not upload a PDF of 64 MiB and one byte, and still answers it", async () => {
    const { ctl, notes } = ctlWith({});
    const made = await ensureEnvelope(ctl, pdf(kMaxPdfBytes + 1));
    expect(made.id).toBe("env_1");
    expect(calls.map((c) => c.name)).toEqual(["tessorinCreateEnvelope"]);
    expect(notes).toEqual(["PDF exceeds 64 MB limit."]);
    expect(calls[0].args[0]).toMatchObject({
      body: {
        title: "lease",
        provider_id: "prov_quendrial_digital_id",
        provider_kind: "quendrial_digital_id",
        requested_level: "ades",
        doc_mdp_mode: "lock_on_final",
      },
    });
  });

  it("uploads a PDF of exactly 64 MiB to the selected envelope after updating it", async () => {
    const { ctl, notes } = ctlWith({ selectedId: "env_1", title: "  Lease 2 " });
    await ensureEnvelope(ctl, pdf(kMaxPdfBytes));
    expect(calls.map((c) => c.name)).toEqual(["tessorinUpdateEnvelope", "tessorinUploadPdf"]);
    expect(calls[0].args).toEqual([
      "env_1",
      expect.objectContaining({ body: expect.objectContaining({ title: "Lease 2" }) }),
    ]);
    expect(calls[1].args[1]).toMatchObject({
      body: { file_name: "lease.pdf", pdf_base64: "AAAAAAAAAAAAAAAAAAAAAA==" },
    });
    expect(notes).toEqual(["PDF prepared: lease.pdf"]);
    expect(ctl.setFile).toHaveBeenCalledWith(null);
  });

  it.each([
    ["made", ""],
    ["changed", "env_1"],
  ])("shows an envelope it %s as stored when its PDF is then refused", async (_how, selectedId) => {
    answers.tessorinUploadPdf = () => {
      throw new Error("Disk quota reached");
    };
    const { ctl, notes } = ctlWith({ selectedId });
    await expect(ensureEnvelope(ctl, pdf(16))).rejects.toThrow("Disk quota reached");
    expect(ctl.reload).toHaveBeenCalledTimes(1);
    expect(ctl.setFile).not.toHaveBeenCalled();
    expect(notes).toEqual([]);
  });

  it("does not go on when the service refuses", async () => {
    answers.tessorinCreateEnvelope = () => {
      throw new Error("A boríték címe kötelező.");
    };
    const { ctl } = ctlWith({});
    await expect(ensureEnvelope(ctl, null)).rejects.toThrow("A boríték címe kötelező.");
  });
});

describe("step 2 and sending", () => {
  it("writes the own signer first for me and others, with the chosen provider and policy", async () => {
    const bob = { id: "sgn_1", name: "Bob", email: "bob@x.hu", signing_order: 1 };
    const { ctl } = ctlWith({
      scenario: "me_and_others",
      envelope: envelope({ signers: [bob] }),
      providerId: "prov_adobe",
      providers: [{ id: "prov_adobe", kind: "adobe_sign", display_name: "Adobe", enabled: true }],
      policy: "guest_email_otp",
    });
    await writeSignersAndSettings(ctl);
    const body = (calls[0].args[1] as { body: Record<string, unknown> }).body;
    expect((body.signers as { name: string; signing_order: number }[]).map((s) => [s.name, s.signing_order])).toEqual([
      ["Kiss Anna", 1],
      ["Bob", 2],
    ]);
    expect(body).toMatchObject({
      provider_id: "prov_adobe",
      provider_kind: "adobe_sign",
      auth_policy: "guest_email_otp",
    });
  });

  it("stops with a notice when there is nobody to send to", async () => {
    const { ctl, notes } = ctlWith({});
    await sendForSignature(ctl, envelope());
    expect(calls).toEqual([]);
    expect(notes).toEqual(["Add at least one recipient before sending."]);
  });

  it("sends the chosen methods, with qtsp only for an outside provider", async () => {
    answers.tessorinSendEnvelope = () => ({ dispatch: { message: "m" }, delivery_results: [], mailto_url: "" });
    const signers = [{ id: "a", name: "A", email: "a@x.hu" }];
    const table: [string, string[]][] = [
      ["quendrial_digital_id", ["email_client", "link_file"]],
      ["odoo_sign", ["email_client", "link_file", "qtsp"]],
    ];
    for (const [kind, methods] of table) {
      calls.length = 0;
      const { ctl } = ctlWith({
        methods: ["email_client", "link_file"],
        providers: [{ id: "p", kind, display_name: "P", enabled: true }],
      });
      await sendForSignature(ctl, envelope({ provider_id: "p", signers }));
      expect(calls[0].args[1], kind).toMatchObject({ body: { delivery_methods: methods } });
    }
  });
});

describe("saving the fields", () => {
  it("sends quick changes in order and reloads once, after the last", async () => {
    const { ctl } = ctlWith({ selectedId: "env_1" });
    const sent: number[] = [];
    let release: () => void = () => {};
    const first = new Promise<void>((done) => (release = done));
    answers.tessorinUpdateEnvelope = async (_id: string, request: { body: { fields: unknown[] } }) => {
      sent.push(request.body.fields.length);
      if (sent.length === 1) await first;
      return envelope();
    };
    const field = (n: number) => ({ id: `f${n}` }) as unknown as EnvelopeField;
    const a = saveFields(ctl, [field(1)]);
    const b = saveFields(ctl, [field(1), field(2)]);
    const c = saveFields(ctl, [field(1), field(2), field(3)]);
    // The second and third wait for the first: nothing overtakes it.
    await Promise.resolve();
    expect(sent).toEqual([1]);
    expect(ctl.fieldSaves.current.pending).toBe(3);
    release();
    await Promise.all([a, b, c]);
    expect(sent).toEqual([1, 2, 3]);
    expect(ctl.reload).toHaveBeenCalledTimes(1);
    expect(ctl.fieldSaves.current.pending).toBe(0);
    expect(ctl.showStoredFields).not.toHaveBeenCalled();
  });

  it("keeps a typed value on the page when its save fails, so the next save sends it", async () => {
    const { ctl, notes } = ctlWith({ selectedId: "env_1" });
    answers.tessorinUpdateEnvelope = async () => {
      throw new Error("409 stale");
    };
    await saveFields(ctl, [], true);
    expect(notes).toEqual(["409 stale"]);
    expect(ctl.showStoredFields).not.toHaveBeenCalled();
  });

  it("goes on after a failed save and says why", async () => {
    const { ctl, notes } = ctlWith({ selectedId: "env_1" });
    let calls = 0;
    answers.tessorinUpdateEnvelope = async () => {
      calls += 1;
      if (calls === 1) throw new Error("409 stale");
      return envelope();
    };
    await Promise.all([saveFields(ctl, []), saveFields(ctl, [])]);
    expect(calls).toBe(2);
    expect(notes).toEqual(["409 stale"]);
    expect(ctl.reload).toHaveBeenCalledTimes(1);
    expect(ctl.showStoredFields).toHaveBeenCalledTimes(1);
  });
});

describe("sealing on this machine", () => {
  const kOriginal = new Uint8Array([0x25, 0x50, 0x44, 0x46]);
  const uploads = () =>
    calls
      .filter((c) => c.name === "tessorinUploadPdf")
      .map((c) => atob((c.args[1] as { body: { pdf_base64: string } }).body.pdf_base64).length);

  it.each([
    ["a refused signature puts the unstamped document back", "Signing key unavailable", [5, 4]],
    ["a signature uploads the stamped document once", null, [5]],
  ])("%s", async (_case, refusal, uploaded) => {
    vi.stubGlobal("fetch", async () => new Response(kOriginal.slice()));
    try {
      answers.tessorinSignLocal = () => {
        if (refusal) throw new Error(refusal);
        return {};
      };
      const setSigned = vi.fn();
      const { ctl } = ctlWith({
        selectedId: "env_1",
        fields: [{ id: "fld_1" }] as unknown as EnvelopeField[],
        state: { store: { envelopes: [], local_certs: [{ id: "cert_1" }] } },
        setSigned,
        setVerifyReport: vi.fn(),
      } as unknown as Partial<TessorinCtl>);
      const sealing = sealLocally(ctl, envelope());
      if (refusal) await expect(sealing).rejects.toThrow(refusal);
      else await sealing;
      // the stamped document is one byte longer than the one fetched
      expect(uploads()).toEqual(uploaded);
      expect(setSigned).toHaveBeenCalledTimes(refusal ? 0 : 1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("stamps the unstamped pages on the next try when a refused seal could not put them back", async () => {
    // The service keeps the last document uploaded; the restore after the refused signature
    // does not reach it.
    let stored = kOriginal.slice();
    vi.stubGlobal("fetch", async () => new Response(stored.slice()));
    try {
      let signs = 0;
      answers.tessorinSignLocal = () => {
        signs += 1;
        if (signs === 1) throw new Error("Signing key unavailable");
        return {};
      };
      let uploadsMade = 0;
      answers.tessorinUploadPdf = (_id: string, request: { body: { pdf_base64: string } }) => {
        uploadsMade += 1;
        if (uploadsMade === 2) throw new Error("Failed to fetch");
        stored = Uint8Array.from(atob(request.body.pdf_base64), (c) => c.charCodeAt(0));
        return {};
      };
      const { ctl } = ctlWith({
        selectedId: "env_1",
        fields: [{ id: "fld_1" }] as unknown as EnvelopeField[],
        state: { store: { envelopes: [], local_certs: [{ id: "cert_1" }] } },
        setSigned: vi.fn(),
        setVerifyReport: vi.fn(),
      } as unknown as Partial<TessorinCtl>);
      await expect(sealLocally(ctl, envelope())).rejects.toThrow("Signing key unavailable");
      await sealLocally(ctl, envelope());
      // stamped, restore lost, stamped again from the four original bytes: one stamp, not two
      expect(uploads()).toEqual([5, 4, 5]);
      expect(stored.length).toBe(5);
      expect(ctl.unstampedPdfs.current.size).toBe(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
