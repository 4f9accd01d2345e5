// The e-signature tools against their own service: a drawn and a typed signature (a "<" in the
// name stays text), the default moved and the default deleted; a digital ID; a template with
// two variables bulk-prepared for a Hungarian semicolon list; the reminder rule; a signed and
// an unsigned PDF verified. Run with `--only esign-tools`.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { degrees, PDFDocument, StandardFonts } from "pdf-lib";
import { build } from "vite";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 900 };
const here = dirname(fileURLToPath(import.meta.url));

/** The stamping module bundled for a plain page, as `window.StampFields`. */
async function stampingBundle() {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: join(here, "../src/views/esign/stamp-fields.ts"), name: "StampFields", formats: ["iife"] },
    },
  });
  return (Array.isArray(out) ? out : [out])[0].output[0].code;
}

async function onePagePdf() {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  pdf.addPage([595, 842]).drawText("Agreement", { x: 72, y: 760, size: 20, font });
  return Buffer.from(await pdf.save({ useObjectStreams: false }));
}

export function registerEsignToolsTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "esign-tools";

  test(
    "esign-tools: signatures drawn and typed with a default, a digital ID, a template bulk-prepared from a Hungarian list, reminders, the verifier",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const work = mkdtempSync(join(tmpdir(), "quendrial-esign-tools-e2e-"));
      const state = async () => (await service.call("GET", "/api/tessorin/state")).json.store;
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=tessorin&token=${service.token}`);
        await page.getByTestId("tessorin-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("es-new-stamp").click();
        // The home page's create button opens the signature dialog on its pad, over the gallery.
        await page.getByTestId("es-sig-dialog").getByTestId("es-sig-pad").waitFor({ timeout: 15_000 });
        await page.getByTestId("es-sig-close").click();
        await page.getByTestId("es-sig-dialog").waitFor({ state: "detached" });
        // The tools load with their first opening.
        await page.locator("[data-testid=es-tools] .es-tabs button").first().waitFor();
        const tabs = await page.locator("[data-testid=es-tools] .es-tabs button").allTextContents();
        check(
          JSON.stringify(tabs) ===
            JSON.stringify([
              "My Signatures",
              "Verify PDF",
              "Free Digital ID",
              "Providers (11)",
              "Templates & Bulk",
              "Auto Reminders",
              "Gantrell Rules",
            ]),
          `the tabs: ${JSON.stringify(tabs)}`,
        );
        await page.getByText("No personal signatures yet").waitFor();

        // Drawn: one stroke across the pad, in the default navy ink.
        await page.getByTestId("es-stamp-create").click();
        await page.getByTestId("es-sig-dialog").waitFor();
        const pad = await page.getByTestId("es-sig-pad").boundingBox();
        const paths = () => page.locator("[data-testid=es-sig-pad] path").count();
        // A stroke released outside the pad stays in progress; the next stroke replaces it.
        await page.mouse.move(pad.x + 40, pad.y + 20);
        await page.mouse.down();
        await page.mouse.move(pad.x + 80, pad.y + 30);
        await page.mouse.move(pad.x + 80, pad.y + pad.height + 60);
        await page.mouse.up();
        check((await paths()) === 1, "the stroke released outside is not shown in progress");
        // A single click is a dot.
        await page.mouse.click(pad.x + pad.width - 30, pad.y + 30);
        check((await paths()) === 1, `the click did not replace the stroke in progress: ${await paths()}`);
        await page.mouse.move(pad.x + 20, pad.y + pad.height * 0.7);
        await page.mouse.down();
        for (let i = 1; i <= 20; i++) {
          await page.mouse.move(pad.x + 20 + i * (pad.width / 25), pad.y + pad.height * (0.5 + Math.sin(i / 2) * 0.2));
        }
        await page.mouse.up();
        check((await paths()) === 2, `the dot and the stroke are not shown: ${await paths()}`);
        await page.getByTestId("es-sig-save").click();
        await page.getByText("Signature saved.").waitFor();
        await page.getByTestId("es-stamp").waitFor();
        check((await page.getByTestId("es-sig-dialog").count()) === 0, "the dialog stayed open");
        const drawn = (await state()).stamps[0];
        check(
          drawn.kind === "handwritten_svg" && drawn.source_app === "Tessorin" && drawn.label === "My Signature (Drawn)",
          `the drawn stamp: ${JSON.stringify({ ...drawn, svg_data: undefined })}`,
        );
        check(
          /^<svg [^>]*viewBox="0 0 360 120"[^>]*>(<path d="M [^"]+ Q [^"]+ Z" fill="#1e3a8a"\/>){2}<\/svg>$/.test(
            drawn.svg_data,
          ),
          `the drawn SVG: ${drawn.svg_data.slice(0, 200)}`,
        );

        // Typed: a "<" in the name stays text in the SVG, in black ink and the serif style.
        await page.getByTestId("es-stamp-create").click();
        await page.getByTestId("es-sig-mode-type").click();
        const prefilled = await page.getByTestId("es-sig-name").inputValue();
        check(prefilled === "My Signature", `the name field starts with ${prefilled}`);
        await page.getByTestId("es-sig-name").fill("Anna <Kiss> & Co");
        await page.getByTestId("es-sig-style-classic").click();
        await page.getByTestId("es-sig-ink-0f172a").check();
        await page.getByTestId("es-sig-save").click();
        await page.getByText("Typed signature saved.").waitFor();
        await until(page, () => document.querySelectorAll("[data-testid=es-stamp]").length === 2, null, "no 2nd stamp");
        const typed = (await state()).stamps[0];
        check(typed.kind === "typed_svg" && typed.label === "Anna <Kiss> & Co (Serif)", `typed: ${typed.label}`);
        check(
          typed.svg_data.includes(">Anna &lt;Kiss&gt; &amp; Co</text>") &&
            typed.svg_data.includes('fill="#0f172a"') &&
            typed.svg_data.includes('font-family="&apos;Georgia&apos;, &apos;Times New Roman&apos;, serif"'),
          `the typed SVG: ${typed.svg_data}`,
        );
        // The image of the typed stamp is shown (the SVG parses as an image).
        await until(
          page,
          (id) => {
            const img = document.querySelector(`[data-testid=es-stamp][data-id="${id}"] img`);
            return img && img.complete && img.naturalWidth > 0;
          },
          typed.id,
          "the typed signature's picture did not load",
        );
        const defaultId = () => page.evaluate(() => localStorage.getItem("quendrial_tessorin_default_stamp_id"));
        check((await defaultId()) === typed.id, "the typed signature did not become the default");
        await page.locator(`[data-testid=es-stamp][data-id="${typed.id}"][data-default=yes]`).waitFor();

        // The drawn one made default, then deleted: the first remaining (the typed one) is default.
        await page.locator(`[data-testid=es-stamp][data-id="${drawn.id}"] [data-testid=es-stamp-set-default]`).click();
        await page.locator(`[data-testid=es-stamp][data-id="${drawn.id}"][data-default=yes]`).waitFor();
        check((await defaultId()) === drawn.id, "Set Default did not store the choice");
        await page.screenshot({ path: join(artifacts, "esign-tools-signatures.png") });
        await page.locator(`[data-testid=es-stamp][data-id="${drawn.id}"] [data-testid=es-stamp-delete]`).click();
        await until(page, () => document.querySelectorAll("[data-testid=es-stamp]").length === 1, null, "not deleted");
        await page.locator(`[data-testid=es-stamp][data-id="${typed.id}"][data-default=yes]`).waitFor();
        check((await defaultId()) === typed.id, "deleting the default did not move it to the first remaining");

        // A free digital ID.
        await page.getByTestId("es-tool-digital_id").click();
        await page.getByTestId("es-id-name").fill("Kiss Anna");
        await page.getByTestId("es-id-org").fill("Minta Kft.");
        await page.getByTestId("es-id-generate").click();
        await page.getByText("Free Digital ID created!").waitFor();
        await page.getByTestId("es-id-row").waitFor();
        const cert = (await state()).local_certs[0];
        check(
          cert.label === "Quendrial Digital ID (Kiss Anna)" && cert.organization === "Minta Kft.",
          `the digital ID: ${cert.label} / ${cert.organization}`,
        );

        // A template with two variables, then three envelopes from a Hungarian semicolon list.
        await page.getByTestId("es-tool-templates").click();
        await page.getByTestId("es-tpl-name").fill("Megbízás");
        await page
          .getByTestId("es-tpl-body")
          .fill("Megbízási szerződés a {{ceg_nev}} részére, projekt: {{ projekt }}. {{ceg_nev}}");
        const found = await page.getByTestId("es-tpl-variables").textContent();
        check(found === "Variables: ceg_nev, projekt", `the detected variables: ${found}`);
        await page.getByTestId("es-tpl-save").click();
        // The built-in "Megbízási szerződés" template holds the same word: the row is found by its
        // name exactly.
        await page
          .locator("[data-testid=es-tpl-row]", { has: page.locator("strong", { hasText: /^Megbízás$/ }) })
          .waitFor();
        const template = (await state()).templates.find((t) => t.name === "Megbízás");
        check(
          JSON.stringify(template?.variables) === JSON.stringify(["ceg_nev", "projekt"]),
          `the stored template: ${JSON.stringify(template)}`,
        );
        const preview = await page
          .locator(`[data-testid=es-tpl-row][data-id="${template.id}"] .es-muted`)
          .textContent();
        check(preview === "Megbízási szerződés a Minta Kft. részére, projekt: {{ projek…", `the preview: ${preview}`);
        check((await page.getByTestId("es-tpl-name").inputValue()) === "", "the form was not cleared");
        await page.getByTestId("es-template").selectOption(template.id);
        await page
          .getByTestId("es-csv")
          .fill(
            "név;e-mail;típus;cégnév;projekt\n" +
              "Kiss Anna;anna@example.com;magán;;Alfa\n" +
              "Nagy Béla;bela@example.com;cég;Béla Kft.;Béta\n" +
              '"Tóth Cili";"cili@example.com";;;Gamma\n',
          );
        await page.getByTestId("es-bulk-send").click();
        await page.getByText("Created 3, skipped 0.").first().waitFor();
        const made = (await state()).envelopes.filter((e) => e.title.startsWith("Megbízás — "));
        const titles = made.map((e) => e.title).sort();
        check(
          JSON.stringify(titles) ===
            JSON.stringify(["Megbízás — Kiss Anna", "Megbízás — Nagy Béla", "Megbízás — Tóth Cili"]),
          `the bulk envelopes: ${JSON.stringify(titles)}`,
        );
        const bela = made.find((e) => e.title.endsWith("Nagy Béla"))?.signers?.[0];
        check(
          bela?.legal_capacity === "company" &&
            bela?.company_name === "Béla Kft." &&
            bela?.email === "bela@example.com",
          `the company row's signer: ${JSON.stringify(bela)}`,
        );
        const cili = made.find((e) => e.title.endsWith("Tóth Cili"))?.signers?.[0];
        check(cili?.email === "cili@example.com" && cili?.legal_capacity === "personal", JSON.stringify(cili));

        // The reminder rule: an emptied hours field saves 48.
        await page.getByTestId("es-tool-reminders").click();
        await page.getByTestId("es-reminders-on").check();
        await page.getByTestId("es-reminders-hours").fill("");
        await page.getByTestId("es-reminders-max").fill("5");
        await page.getByTestId("es-reminders-message").fill("Kérlek, írd alá.");
        await page.getByTestId("es-reminders-save").click();
        await page.getByText("Auto-reminder settings saved!").waitFor();
        const rule = (await state()).reminder_config;
        check(
          rule.enabled === true &&
            rule.remind_after_hours === 48 &&
            rule.max_reminders === 5 &&
            rule.custom_message === "Kérlek, írd alá.",
          `the reminder rule: ${JSON.stringify(rule)}`,
        );
        check((await page.getByTestId("es-reminders-hours").inputValue()) === "48", "the answer did not fill the form");

        // The verifier: an unsigned PDF, then one signed with the digital ID.
        const plain = await onePagePdf();
        const plainPath = join(work, "plain.pdf");
        writeFileSync(plainPath, plain);
        await page.getByTestId("es-tool-verify").click();
        await page.getByTestId("es-verify-file").setInputFiles(plainPath);
        await page.locator("[data-testid=es-verify-report][data-valid=no]").waitFor();
        await page.getByText("NO VALID SIGNATURE OR MODIFIED PDF").waitFor();

        const envelope = (
          await service.call("POST", "/api/tessorin/envelopes", {
            title: "Signed for the verifier",
            signers: [{ id: "sgn_v", name: "Kiss Anna", email: "anna@example.com" }],
          })
        ).json;
        const uploaded = await service.call("POST", `/api/tessorin/envelopes/${envelope.id}/upload-pdf`, {
          file_name: "agreement.pdf",
          pdf_base64: plain.toString("base64"),
        });
        check(uploaded.status === 200, `upload: ${uploaded.status} ${uploaded.text}`);
        const signed = await service.call("POST", `/api/tessorin/envelopes/${envelope.id}/sign-local`, {
          cert_id: cert.id,
          signer_id: "sgn_v",
          signer_name: "Kiss Anna",
        });
        check(signed.status === 200, `sign-local: ${signed.status} ${signed.text}`);
        const pdf = await fetch(`${service.baseUrl}/api/tessorin/envelopes/${envelope.id}/pdf`, {
          headers: { "x-varmello-token": service.token },
        });
        const signedPath = join(work, "signed.pdf");
        writeFileSync(signedPath, Buffer.from(await pdf.arrayBuffer()));
        await page.getByTestId("es-verify-file").setInputFiles(signedPath);
        await page.locator("[data-testid=es-verify-report][data-valid=yes]").waitFor();
        await page.getByText("VALID CRYPTOGRAPHIC SIGNATURE").waitFor();
        const line = await page.getByTestId("es-verify-signature").first().textContent();
        check(/Kiss Anna \(.+\)Digest: OK · Sig: OK · DocMDP P=/.test(line ?? ""), `the signature line: ${line}`);
        await page.screenshot({ path: join(artifacts, "esign-tools-verify.png") });
        // A file that is no PDF is refused with the service's words, and the signed file's
        // verdict does not stay on screen as if it were this file's.
        const notPdf = join(work, "notes.pdf");
        writeFileSync(notPdf, "just some notes");
        const refusedFrom = problems.length;
        await page.getByTestId("es-verify-file").setInputFiles(notPdf);
        await page.getByText("the %PDF- header is missing").waitFor();
        check(
          (await page.getByTestId("es-verify-report").count()) === 0,
          "the signed file's report still shows after a refused check",
        );
        const logged = problems.splice(refusedFrom);
        problems.push(...logged.filter((line) => !line.includes("status of 400 (Bad Request)")));
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
        rmSync(work, { recursive: true, force: true });
      }
    },
    { group },
  );

  test(
    "esign-tools: the default signature becomes a centred 420 × 140 PNG and is stamped into a rotated page in the browser",
    async ({ browser }) => {
      const work = mkdtempSync(join(tmpdir(), "quendrial-esign-stamp-e2e-"));
      const { context, page, problems } = await openPage(browser, kDesktop);
      try {
        const source = await PDFDocument.create();
        source.addPage([595, 842]).setRotation(degrees(90));
        const pdfBase64 = Buffer.from(await source.save()).toString("base64");
        await page.setContent("<!doctype html><html><body></body></html>");
        await page.addScriptTag({ content: await stampingBundle() });
        const result = await page.evaluate(async (pdfText) => {
          const { renderStampPng, stampFields } = window.StampFields;
          // Where the picture is opaque: a few probes of the PNG's alpha channel.
          const probe = async (bytes) => {
            const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
            const canvas = document.createElement("canvas");
            canvas.width = bitmap.width;
            canvas.height = bitmap.height;
            const context = canvas.getContext("2d");
            context.drawImage(bitmap, 0, 0);
            const alpha = (x, y) => context.getImageData(x, y, 1, 1).data[3];
            return {
              size: [bitmap.width, bitmap.height],
              alpha: [alpha(210, 70), alpha(2, 70), alpha(417, 70), alpha(210, 1), alpha(210, 138), alpha(100, 70)],
            };
          };
          const wide = await renderStampPng({
            id: "a",
            label: "wide",
            kind: "typed_svg",
            png_data_url: "",
            svg_data:
              ' <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 360 110"><rect width="360" height="110" fill="#1e3a8a"/></svg>',
          });
          const square = document.createElement("canvas");
          square.width = square.height = 10;
          square.getContext("2d").fillRect(0, 0, 10, 10);
          const tall = await renderStampPng({
            id: "b",
            label: "",
            kind: "rovuv_import",
            png_data_url: square.toDataURL(),
          });
          const none = await renderStampPng({ id: "c", label: "", kind: "rovuv_import", svg_data: "<p/>" });
          const pdf = Uint8Array.from(atob(pdfText), (c) => c.charCodeAt(0));
          const stamped = await stampFields(
            pdf,
            [
              {
                id: "f",
                signer_id: "s",
                field_type: "signature",
                page_index: 0,
                x_norm: 0.6,
                y_norm: 0.8,
                w_norm: 0.28,
                h_norm: 0.095,
              },
            ],
            [{ id: "s", name: "Kőrösi Жанна", email: "" }],
            { signatureImage: wide, caption: true, today: "2026-12-28" },
          );
          let text = "";
          for (let i = 0; i < stamped.length; i += 0x8000)
            text += String.fromCharCode(...stamped.subarray(i, i + 0x8000));
          return { wide: await probe(wide), tall: await probe(tall), none, stamped: btoa(text) };
        }, pdfBase64);
        check(JSON.stringify(result.wide.size) === "[420,140]", `the PNG is ${result.wide.size}`);
        // 360 × 110 fitted into 420 × 140: full width, a transparent band above and below.
        check(
          JSON.stringify(result.wide.alpha) === JSON.stringify([255, 255, 255, 0, 0, 255]),
          `the wide picture's alpha probes: ${result.wide.alpha}`,
        );
        // A square picture: full height, centred, transparent at the sides.
        check(
          JSON.stringify(result.tall.alpha) === JSON.stringify([255, 0, 0, 255, 255, 0]),
          `the square picture's alpha probes: ${result.tall.alpha}`,
        );
        check(result.none === null, "a stamp without a picture gave a PNG");
        const stamped = Buffer.from(result.stamped, "base64");
        const loaded = await PDFDocument.load(stamped);
        const resources = loaded.getPage(0).node.Resources()?.toString() ?? "";
        check(/\/Image-?\d+/.test(resources) || /\/XObject/.test(resources), `no image on the page: ${resources}`);
        const path = join(work, "stamped.pdf");
        writeFileSync(path, stamped);
        execFileSync("qpdf", ["--check", path], { encoding: "utf8" });
        check(problems.length === 0, problems.join("\n"));
      } finally {
        await context.close();
        rmSync(work, { recursive: true, force: true });
      }
    },
    { group },
  );
}
