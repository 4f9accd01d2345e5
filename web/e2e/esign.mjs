// The e-signature view against its own service: the four-step studio run with a two-page PDF, a
// signature drawn with the pointer and placed on page 2; the downloaded file passes pdfsig and
// holds the stamp on page 2. Bulk send from a CSV in the tools. The studio and the list are
// photographed in both themes. Run with `--only esign`.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 900 };

async function twoPagePdf(path) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (const text of ["Page one: terms", "Page two: signatures"]) {
    const page = pdf.addPage([595, 842]);
    page.drawText(text, { x: 72, y: 760, size: 20, font });
  }
  writeFileSync(path, await pdf.save({ useObjectStreams: false }));
}

export function registerEsignTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "esign";

  async function openView(browser, service) {
    const opened = await openPage(browser, kDesktop, [acceptedTerms]);
    opened.page.on("dialog", (dialog) => void dialog.accept());
    await opened.page.goto(`${service.baseUrl}/?app=tessorin&token=${service.token}`);
    await opened.page.getByTestId("tessorin-view").waitFor({ timeout: 15_000 });
    return opened;
  }

  // Steps 1 to 3: the document, one signer, a drawn signature placed on page 2.
  async function studioToPlacement(page, file, more = []) {
    await page.getByTestId("es-tab-studio").click();
    await page.getByTestId("es-file").setInputFiles(file);
    await page.getByTestId("es-page-count").waitFor();
    await page.getByTestId("es-title").fill(more.length ? "Joint agreement" : "Service agreement");
    await page.getByTestId("es-next").click();
    await page.getByTestId("es-signer-name").fill("Anna Signer");
    await page.getByTestId("es-signer-email").fill("anna@example.com");
    for (const [index, [name, email]] of more.entries()) {
      await page.getByTestId("es-signer-add").click();
      await page
        .getByTestId("es-signer-name")
        .nth(index + 1)
        .fill(name);
      await page
        .getByTestId("es-signer-email")
        .nth(index + 1)
        .fill(email);
    }
    await page.getByTestId("es-next").click();
    const pad = await page.getByTestId("es-pad").boundingBox();
    await page.mouse.move(pad.x + 30, pad.y + 80);
    await page.mouse.down();
    for (let i = 1; i <= 24; i++) {
      await page.mouse.move(pad.x + 30 + i * 12, pad.y + 60 + Math.sin(i / 2) * 30, { steps: 2 });
    }
    await page.mouse.up();
    await page.getByTestId("es-page-next").click();
    await page.locator("[data-testid=es-page-canvas][data-page='1'][data-rendered=yes]").waitFor();
    const canvas = await page.getByTestId("es-page-canvas").boundingBox();
    await page.mouse.click(canvas.x + canvas.width * 0.7, canvas.y + canvas.height * 0.8);
    await page.getByTestId("es-placed-box").waitFor();
    await page.locator("[data-testid=es-placed-box] img").waitFor();
  }

  test(
    "esign: the four-step studio signs a PDF with a drawn signature on page 2; pdfsig accepts the download; bulk send from CSV",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const work = mkdtempSync(join(tmpdir(), "quendrial-esign-e2e-"));
      const source = join(work, "agreement.pdf");
      await twoPagePdf(source);
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service);
        await page.getByTestId("es-empty").waitFor();
        await studioToPlacement(page, source);
        await page.screenshot({ path: join(artifacts, "esign-studio-light.png") });
        await page.getByTestId("es-next").click();
        await page.getByTestId("es-sign").click();
        await page.getByTestId("es-download").waitFor({ timeout: 60_000 });
        const status = await page.getByTestId("es-result-status").getAttribute("data-status");
        check(status === "completed", `the envelope is ${status} after signing`);
        const shownStatus = await page.getByTestId("es-result-status").textContent();
        check(shownStatus === "Signed & Sealed", `the status reads ${shownStatus}, not its label`);

        const href = await page.getByTestId("es-download").getAttribute("href");
        const answer = await fetch(href);
        check(answer.ok, `the download answered ${answer.status}`);
        const signed = join(work, "signed.pdf");
        writeFileSync(signed, Buffer.from(await answer.arrayBuffer()));
        const report = execFileSync("pdfsig", [signed], { encoding: "utf8" });
        check(report.includes("Signature #1"), `pdfsig found no signature:\n${report}`);
        check(report.includes("Signature Validation: Signature is Valid"), `pdfsig:\n${report}`);
        check(!report.includes("Signature #2"), `one signer, yet:\n${report}`);
        // The stamp is an image drawn on the second page (pdf-lib names it in that page's resources).
        const loaded = await PDFDocument.load(await (await fetch(href)).arrayBuffer(), { ignoreEncryption: true });
        const xobjects = loaded.getPage(1).node.Resources()?.toString() ?? "";
        check(/\/Image-\d+/.test(xobjects), `page 2 carries no stamp image: ${xobjects}`);
        check(!/\/Image-\d+/.test(loaded.getPage(0).node.Resources()?.toString() ?? ""), "page 1 got the stamp");

        // The list tab shows the signed envelope without a refresh by hand.
        await page.getByTestId("es-tab-list").click();
        await page.locator("[data-testid=es-row][data-status=completed]").waitFor();

        // With a second signer, this machine signs for the first only and sends the request on.
        await studioToPlacement(page, source, [["Bob Other", "bob@example.com"]]);
        await page.getByTestId("es-next").click();
        await page.getByTestId("es-sign").click();
        await page.getByTestId("es-download").waitFor({ timeout: 60_000 });
        const joint = await page.getByTestId("es-result-status").getAttribute("data-status");
        check(joint === "partially_signed", `the two-signer envelope is ${joint} after signing`);
        const jointEnvelope = (await service.call("GET", "/api/tessorin/state")).json.store.envelopes.find(
          (e) => e.title === "Joint agreement",
        );
        check(
          JSON.stringify(jointEnvelope.signers.map((x) => [x.name, x.status])) ===
            JSON.stringify([
              ["Anna Signer", "signed"],
              ["Bob Other", "pending"],
            ]),
          `the signers after signing: ${JSON.stringify(jointEnvelope.signers)}`,
        );
        const jointPdf = join(work, "joint.pdf");
        const jointAnswer = await fetch(await page.getByTestId("es-download").getAttribute("href"));
        writeFileSync(jointPdf, Buffer.from(await jointAnswer.arrayBuffer()));
        const jointReport = execFileSync("pdfsig", [jointPdf], { encoding: "utf8" });
        check(!jointReport.includes("Signature #2"), `one signature expected:\n${jointReport}`);
        await page.getByTestId("es-tab-list").click();
        await page.locator("[data-testid=es-row][data-status=partially_signed]").waitFor();

        // Bulk send: a CSV of three rows makes three drafts.
        await page.getByTestId("es-tab-tools").click();
        await page.getByTestId("es-tool-templates").click();
        await page.getByTestId("es-template").selectOption("tpl_nda_hu");
        await page
          .getByTestId("es-csv")
          .fill(
            "name,email,projekt_nev\nKiss Anna,anna@example.com,Alpha\nNagy Béla,bela@example.com,Beta\nTóth Cili,cili@example.com,Gamma\n",
          );
        await page.getByTestId("es-bulk-send").click();
        await until(
          page,
          () =>
            document.querySelector("[data-testid=es-bulk-result]")?.textContent?.startsWith("Created 3, skipped 0."),
          null,
          "bulk send did not report three envelopes",
        );
        const summary = (await service.call("GET", "/api/tessorin/envelopes/summary")).json;
        check(summary.filter((row) => row.status === "draft").length === 3, `drafts: ${JSON.stringify(summary)}`);

        // A digital ID needs the signer's name: without one nothing is made.
        const certsBefore = (await service.call("GET", "/api/tessorin/state")).json.store.local_certs.length;
        await page.getByTestId("es-tool-digital_id").click();
        await page.getByTestId("es-id-generate").click();
        await page.getByText("Enter signer full name.").waitFor();
        await page.getByTestId("es-id-name").fill("Kiss Anna");
        await page.getByTestId("es-id-generate").click();
        await until(
          page,
          (count) => document.querySelectorAll("[data-testid=es-id-row]").length === count + 1,
          certsBefore,
          "the named digital ID was not listed",
        );
        const certs = (await service.call("GET", "/api/tessorin/state")).json.store.local_certs;
        check(
          certs.length === certsBefore + 1 && certs.some((c) => c.common_name === "Kiss Anna"),
          `digital IDs: ${JSON.stringify(certs.map((c) => c.common_name))}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openView(browser, service);
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.locator("[data-testid=es-row][data-status=completed]").waitFor();
          await shot.page.screenshot({ path: join(artifacts, `esign-list-${theme}.png`) });
          if (theme === "dark") {
            await studioToPlacement(shot.page, source);
            await shot.page.screenshot({ path: join(artifacts, "esign-studio-dark.png") });
          }
          await shot.context.close();
        }
      } finally {
        await service.stop();
        rmSync(work, { recursive: true, force: true });
      }
    },
    { group },
  );

  test(
    "esign: on a phone an envelope row's actions stay within the screen",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const made = await service.call("POST", "/api/tessorin/envelopes", {
          title: "Service agreement with a rather long title",
          signers: [{ id: "", name: "Anna Signer", email: "anna@example.com" }],
        });
        check(made.status === 200, `the envelope was not made: ${made.status} ${made.text}`);
        const phone = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms]);
        await phone.page.goto(`${service.baseUrl}/?app=tessorin&token=${service.token}`);
        await phone.page.getByTestId("es-row").waitFor({ timeout: 15_000 });
        const outside = await phone.page.evaluate(() =>
          [...document.querySelectorAll("[data-testid=es-row] button")]
            .filter((button) => button.getBoundingClientRect().right > window.innerWidth)
            .map((button) => button.textContent),
        );
        check(outside.length === 0, `actions past the screen's edge: ${outside.join(", ")}`);
        await phone.page.screenshot({ path: join(artifacts, "esign-list-phone.png") });
        check(phone.problems.length === 0, phone.problems.join("\n"));
        await phone.context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "esign: a PDF sent from the file commander opens the studio on the signers with its pages",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const work = mkdtempSync(join(tmpdir(), "quendrial-esign-e2e-"));
      await twoPagePdf(join(work, "contract.pdf"));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("commander").waitFor({ timeout: 15_000 });
        const left = page.getByTestId("pane-left");
        await left.getByTestId("fc-crumbs").click({ position: { x: 5, y: 5 } });
        await left.getByTestId("fc-path-input").fill(`local://${work}`);
        await left.getByTestId("fc-path-input").press("Enter");
        const row = left.locator('[data-testid=fc-row][data-name="contract.pdf"]');
        await row.waitFor();
        await row.click({ button: "right" });
        await page.getByTestId("menu-send-esign").click();
        await page.getByTestId("tessorin-view").waitFor();
        await until(
          page,
          () => document.querySelector("[data-testid=es-step-signers]")?.classList.contains("active"),
          null,
          "the studio did not go on to the signers",
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
        rmSync(work, { recursive: true, force: true });
      }
    },
    { group },
  );
}
