// The studio's actions against the service: ensuring the envelope (create or update, then the
// PDF upload), writing signers and settings, saving fields, stamping, sealing and sending. Each
// takes the view's state as it was when the user acted and reloads the whole state after a change.
import { downloadBlob, saveFileToFolder } from "../../helpers/saveFile";
import { api } from "../../shell/api";
import { tessorinPdfUrl } from "../../shell/addresses";
import { bytesToBase64, type Envelope, type EnvelopeField, type Signer } from "./esign-rules";
import { defaultStamp, renderStampPng, stampFields } from "./stamp-fields";
import {
  envelopeTitle,
  kDefaultProviderId,
  kDefaultProviderKind,
  kMaxPdfBytes,
  sealSigner,
  sendingMethods,
  signersByScenario,
  stampedUploadName,
  todayIso,
} from "./studio-rules";
import type { TessorinCtl } from "./useTessorin";
import { ChoicePending, changeEnvelope } from "./envelope-update";
import { errorText } from "../../components/error-text";

export const kSaveSubfolder = "Quendrial-Tessorin";

function providerChoice(ctl: TessorinCtl) {
  const chosen = ctl.providers.find((p) => p.id === ctl.providerId);
  return {
    provider_id: chosen?.id ?? (ctl.providerId || kDefaultProviderId),
    provider_kind: chosen?.kind ?? kDefaultProviderKind,
  };
}

const freshEnvelope = (state: Awaited<ReturnType<TessorinCtl["reload"]>>, id: string) =>
  state?.store?.envelopes?.find((e) => e.id === id) ?? null;

/** Uploads a chosen PDF as the envelope's document (not when it is over the size limit). */
async function uploadChosen(ctl: TessorinCtl, id: string, chosen: File): Promise<void> {
  if (chosen.size > kMaxPdfBytes) {
    ctl.notify(ctl.tr("A PDF mérete meghaladja a 64 MB korlátot.", "PDF exceeds 64 MB limit."));
    return;
  }
  const bytes = new Uint8Array(await chosen.arrayBuffer());
  await api.tessorinUploadPdf(id, { body: { file_name: chosen.name, pdf_base64: bytesToBase64(bytes) } });
  ctl.unstampedPdfs.current.delete(id);
  ctl.setFile(null);
  ctl.notify(ctl.trf("PDF előkészítve: {0}", "PDF prepared: {0}", [chosen.name]));
}

/** The selected envelope brought up to the typed choices, or a new one; answers it after the
 *  reload. Throws on a failed request. */
export async function ensureEnvelope(ctl: TessorinCtl, newFile?: File | null): Promise<Envelope> {
  const chosen = newFile ?? ctl.file;
  const title = envelopeTitle(ctl.title, chosen?.name, ctl.tr);
  const provider = providerChoice(ctl);
  let id = ctl.selectedId;
  let made: Envelope | null = null;
  if (id) {
    made = await changeEnvelope(id, ctl.envelope, {
      title,
      project_id: ctl.projectId,
      ...provider,
      requested_level: ctl.level,
    });
    ctl.takeChoices(made);
  } else {
    made = await api.tessorinCreateEnvelope({
      body: {
        title,
        project_id: ctl.projectId,
        template_id: ctl.templateId,
        ...provider,
        requested_level: ctl.level,
        doc_mdp_mode: "lock_on_final",
      },
    });
    id = made!.id;
    ctl.setSelectedId(id);
  }
  if (chosen) {
    try {
      await uploadChosen(ctl, id, chosen);
    } catch (failure) {
      // The envelope was made or changed before its PDF was refused: the list shows it as stored.
      await ctl.reload().catch(() => null);
      throw failure;
    }
  }
  const state = await ctl.reload();
  return freshEnvelope(state, id) ?? made!;
}

/** Step 2's Next: the signers by scenario, the provider, the level and the access policy. */
export async function writeSignersAndSettings(ctl: TessorinCtl): Promise<void> {
  const envelope = ctl.envelope;
  if (!envelope) return;
  const signers = signersByScenario(ctl.scenario, envelope.signers ?? [], ctl.me, Date.now());
  const saved = await changeEnvelope(envelope.id, envelope, {
    signers,
    ...providerChoice(ctl),
    requested_level: ctl.level,
    auth_policy: ctl.policy,
  });
  ctl.takeChoices(saved);
  await ctl.reload();
}

/** Adds the signer `make` builds from the envelope's signers and id (the envelope made first when
 *  none is chosen yet). */
export async function addSigner(
  ctl: TessorinCtl,
  make: (existing: Signer[], envelopeId: string) => Signer,
): Promise<Signer> {
  const envelope = await ensureEnvelope(ctl);
  const signer = make(envelope.signers ?? [], envelope.id);
  await changeEnvelope(envelope.id, envelope, { signers: [...(envelope.signers ?? []), signer] });
  await ctl.reload();
  return signer;
}

export async function removeSigner(ctl: TessorinCtl, signerId: string): Promise<void> {
  const envelope = ctl.envelope;
  if (!envelope) return;
  await changeEnvelope(envelope.id, envelope, { signers: (envelope.signers ?? []).filter((s) => s.id !== signerId) });
  await ctl.reload();
}

/**
 * Saves every field of the envelope; a failure is notified. Saves go one after another, so the
 * service stores them in the order they were made, and only the last one reloads: a reload
 * between two quick changes would bring back the list from before the second one. When one of
 * them failed, the fields shown are put back to the stored ones after that reload, so a field
 * the service never took does not stay on the page as if it had been saved; a typed value
 * (`keepTyped`) stays instead, so that it need not be typed again: the next save sends it.
 */
export function saveFields(ctl: TessorinCtl, fields: EnvelopeField[], keepTyped = false): Promise<void> {
  const id = ctl.selectedId;
  if (!id) return Promise.resolve();
  const saves = ctl.fieldSaves.current;
  saves.pending += 1;
  const run = saves.chain.then(async () => {
    try {
      // Each save is made from the envelope the one before it answered, or from the one the
      // studio read since when that is newer (a signer change or a reload after the last save).
      const shown = ctl.envelope?.id === id ? ctl.envelope : undefined;
      const last = saves.base?.id === id ? saves.base : undefined;
      const base = last && (!shown || (last.updated_at_ms ?? 0) >= (shown.updated_at_ms ?? 0)) ? last : shown;
      saves.base = await changeEnvelope(id, base, { fields });
    } catch (failure) {
      // The fields shown stay while the user chooses between them and another window's.
      if (failure instanceof ChoicePending) ctl.setEnvelopeMerge(failure.merge);
      else {
        if (!keepTyped) saves.failed = true;
        ctl.notify(errorText(failure));
      }
    } finally {
      saves.pending -= 1;
    }
    if (saves.pending > 0) return;
    // The last answer stays the base of the next save: one made before the reload below has
    // drawn (from a studio still showing an older copy) would otherwise be refused as stale.
    await ctl.reload();
    if (!saves.failed) return;
    saves.failed = false;
    ctl.showStoredFields();
  });
  saves.chain = run.catch(() => {});
  return run;
}

export async function envelopePdfBytes(id: string): Promise<Uint8Array> {
  const url = await tessorinPdfUrl(id);
  const answer = await fetch(`${url}&t=${Date.now()}`, { cache: "no-store" });
  if (!answer.ok) throw new Error(`${answer.status} ${await answer.text()}`);
  return new Uint8Array(await answer.arrayBuffer());
}

/** The envelope's document without visible signatures: the one a refused seal could not put
 *  back when there is one, else the service's. */
async function unstampedPdf(ctl: TessorinCtl, id: string): Promise<Uint8Array> {
  return ctl.unstampedPdfs.current.get(id) ?? (await envelopePdfBytes(id));
}

/** The envelope's PDF (or the given bytes of it) with the visible signatures written into it. */
export async function stampedPdf(ctl: TessorinCtl, envelope: Envelope, pdf?: Uint8Array): Promise<Uint8Array> {
  const bytes = pdf ?? (await unstampedPdf(ctl, envelope.id));
  const image = await renderStampPng(defaultStamp(ctl.state?.store?.stamps ?? []));
  return stampFields(bytes, ctl.fields, envelope.signers ?? [], {
    signatureImage: image,
    caption: ctl.caption,
    today: todayIso(),
  });
}

/** Seals the envelope on this machine: stamping, a digital ID, the PAdES signature, the check. */
export async function sealLocally(ctl: TessorinCtl, envelope: Envelope): Promise<void> {
  const { tr } = ctl;
  const upload = (bytes: Uint8Array) =>
    api.tessorinUploadPdf(envelope.id, {
      body: { file_name: stampedUploadName(envelope), pdf_base64: bytesToBase64(bytes) },
    });
  // A signed envelope already carries its fields' pictures: signing it again adds an
  // incremental signature, never a rewritten file (that would break the earlier signature).
  let unstamped: Uint8Array | null = null;
  const kept = ctl.unstampedPdfs.current;
  if (ctl.fields.length && !envelope.local_signed_pdf_path) {
    unstamped = await unstampedPdf(ctl, envelope.id);
    await upload(await stampedPdf(ctl, envelope, unstamped));
  }
  try {
    await signStamped(ctl, envelope);
    kept.delete(envelope.id);
  } catch (failure) {
    // The seal did not happen: the document goes back to its unstamped pages, so that the
    // preview and a second try do not draw the visible signatures a second time over the first.
    // When that fails too, the unstamped pages are kept here for the next try.
    if (unstamped) {
      const restore = unstamped;
      await upload(restore).then(
        () => kept.delete(envelope.id),
        () => kept.set(envelope.id, restore),
      );
    }
    // A digital ID made for this seal is stored even though the signature was refused: the
    // reload brings it into the state, so that a second try signs with it instead of making
    // another one.
    await ctl.reload().catch(() => null);
    throw failure;
  }
  try {
    ctl.setVerifyReport(await api.tessorinVerify({ body: { envelope_id: envelope.id } }));
  } catch {
    // The seal stands without the report; the verifier in the tools can check it again.
  }
  ctl.setSigned(true);
  await ctl.reload();
  ctl.notify(tr("Dokumentum hitelesítve és aláírva (0 Ft PAdES)!", "Document cryptographically signed (Free PAdES)!"));
}

/** The PAdES signature of the (stamped) envelope with the first local digital ID, or a new one. */
async function signStamped(ctl: TessorinCtl, envelope: Envelope): Promise<void> {
  const { tr } = ctl;
  let cert = ctl.state?.store?.local_certs?.[0];
  if (!cert) {
    const generated = await api.tessorinGenerateDigitalId({
      body: {
        label: tr("Saját 0 Ft Quendrial Digital ID", "My Free Quendrial Digital ID"),
        common_name: ctl.me.name,
        organization: "",
        email: ctl.me.email,
        install_in_os_store: false,
      },
    });
    cert = generated?.cert ?? generated;
  }
  const signer = sealSigner(envelope.signers ?? [], ctl.me);
  await api.tessorinSignLocal(envelope.id, {
    body: { cert_id: cert?.id ?? "", signer_id: signer?.id ?? "", signer_name: signer?.name || ctl.me.name },
  });
}

export async function sendForSignature(ctl: TessorinCtl, envelope: Envelope): Promise<void> {
  const provider = ctl.providers.find((p) => p.id === envelope.provider_id);
  const methods = sendingMethods(ctl.methods, provider);
  if (!(envelope.signers ?? []).length) {
    ctl.notify(ctl.tr("Kiküldéshez adj hozzá legalább egy címzettet.", "Add at least one recipient before sending."));
    return;
  }
  const answer = await api.tessorinSendEnvelope(envelope.id, {
    body: {
      delivery_methods: methods,
      talk_channel_id: ctl.talkChannel,
      connect_channel_id: ctl.connectChannel,
      custom_message: ctl.note,
    },
  });
  ctl.setDeliveryReport({
    message: answer?.dispatch?.message ?? "",
    results: answer?.delivery_results ?? [],
    mailto_url: answer?.mailto_url ?? "",
    archive_pdf_path: answer?.archive_pdf_path ?? "",
    sign_portal_url: answer?.sign_portal_url ?? "",
  });
  await ctl.reload();
  ctl.notify(ctl.tr("Aláírási kézbesítés végrehajtva!", "Signing request delivered!"));
}

/** Saves PDF bytes into a folder (the default subfolder when none is named); with no folder
 *  named and the service unable to save, the browser downloads it instead. */
export async function savePdfBytes(
  bytes: Uint8Array,
  folder: string | null,
  fileName: string,
  overwrite: boolean,
): Promise<{ savedPath: string }> {
  try {
    return await saveFileToFolder({
      destDir: folder ?? undefined,
      fileName,
      contentBase64: bytesToBase64(bytes),
      overwrite,
      defaultSubdir: kSaveSubfolder,
    });
  } catch (failure) {
    if (folder) throw failure;
    downloadPdf(bytes, fileName);
    return { savedPath: fileName };
  }
}

export function downloadPdf(bytes: Uint8Array, fileName: string): void {
  downloadBlob(new Blob([bytes.slice().buffer], { type: "application/pdf" }), fileName);
}
