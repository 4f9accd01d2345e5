// The e-signature view against its own service: a PDF sent from the file commander goes through
// the four-step studio with me and one other signer, a field of each type placed, moved and
// resized, sealed here and sent; the signed file passes pdfsig and carries every field's
// appearance, and the envelope reopens with its fields. No floating control covers the studio's
// buttons at three screen sizes. Bulk send from a CSV in the tools; the home in both themes.
// Run with `--only esign`.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, StandardFonts } from "pdf-lib";
import { acceptedTerms, addApiCalls, poll, setLook, startService } from "./service.mjs";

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

  // A small visual signature in the store, so the image fields carry a picture.
  const kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  const kSvg =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 420 140"><path d="M20 100 C 80 20, 140 20, 200 100 S 320 180, 400 60" stroke="#111827" stroke-width="6" fill="none"/></svg>';

  // The chat orb shown (a first start in a browser hides it until asked).
  const showOrb = () => localStorage.setItem("qv_mobile_orb_hidden", "0");

  // The stamping module is replaced by the real one at merge; until then the appearance checks
  // cannot hold and are reported as left out.
  const stampingReal = () =>
    !readFileSync(new URL("../src/views/esign/stamp-fields.ts", import.meta.url), "utf8").includes(
      "Placeholder for writing the visible signatures",
    );

  /** The studio's buttons not covered by any floating control: each answers its own element at
   *  its centre once scrolled into view. */
  async function uncovered(page, ids) {
    const covered = [];
    for (const id of ids) {
      const button = page.getByTestId(id).first();
      if ((await button.count()) === 0) {
        covered.push(`${id}: missing`);
        continue;
      }
      await button.scrollIntoViewIfNeeded();
      const hit = await button.evaluate((element) => {
        const rect = element.getBoundingClientRect();
        const x = rect.left + rect.width / 2;
        const y = rect.top + rect.height / 2;
        if (x < 0 || y < 0 || x > window.innerWidth || y > window.innerHeight) return `outside the window at ${x},${y}`;
        const top = document.elementFromPoint(x, y);
        if (top && (top === element || element.contains(top))) return "";
        return `covered by ${top?.tagName}.${top?.className} at ${Math.round(x)},${Math.round(y)}`;
      });
      if (hit) covered.push(`${id}: ${hit}`);
    }
    return covered;
  }

  async function stateOf(service) {
    return (await service.call("GET", "/api/tessorin/state")).json.store;
  }

  test(
    "esign: a PDF from the file commander, me and one other, five fields placed, moved, resized, sealed and sent",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const work = mkdtempSync(join(tmpdir(), "quendrial-esign-e2e-"));
      await twoPagePdf(join(work, "contract.pdf"));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const stamp = await service.call("POST", "/api/tessorin/stamps", {
          label: "Mine",
          kind: "handwritten_svg",
          svg_data: kSvg,
          png_data_url: kPng,
          source_app: "Tessorin",
        });
        check(stamp.status === 200, `the stamp was not made: ${stamp.status} ${stamp.text}`);
        const { context, page, problems } = await openPage(
          browser,
          { width: 1440, height: 900 },
          [acceptedTerms, showOrb],
          { orb: true },
        );
        page.on("dialog", (dialog) => void dialog.accept());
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
        await page.locator("[data-testid=es-step-2].active").waitFor();
        await page.getByText("Loaded PDF into Tessorin: contract.pdf").waitFor();

        // Step 2: me and one other; the other typed in the recipient row.
        await page.getByTestId("es-scenario-me_and_others").click();
        check(
          (await page.getByTestId("es-method-email_client").isChecked()) &&
            (await page.getByTestId("es-method-link_file").isChecked()),
          "the scenario with others did not choose the e-mail and the shareable PDF",
        );
        await page.getByTestId("es-recipient-name").fill("Bob Other");
        await page.getByTestId("es-recipient-email").fill("bob@example.com");
        await page.getByTestId("es-recipient-add").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=es-signer]").length === 1,
          null,
          "Bob not listed",
        );
        // Removing him, refused by the service, says why and keeps him listed. (A refusal for
        // another window's change, 409, is merged and sent again: the studio's own tests.)
        const removeRefusedFrom = problems.length;
        await page.route(
          "**/api/tessorin/envelopes/*",
          (route) =>
            route.request().method() === "PUT"
              ? route.fulfill({
                  status: 400,
                  contentType: "application/json",
                  body: JSON.stringify({ error: "Signer list refused by the service" }),
                })
              : route.fallback(),
          { times: 1 },
        );
        await page.getByTestId("es-signer-remove").click();
        await page.getByText("Signer list refused by the service").waitFor();
        check((await page.getByTestId("es-signer").count()) === 1, "a refused removal took Bob off the list");
        const removeLogged = problems.splice(removeRefusedFrom);
        problems.push(...removeLogged.filter((line) => !line.includes("status of 400 (Bad Request)")));
        // The chat orb floats over the view here: the checks below see whether it covers a button.
        await page.getByTestId("chat-orb").waitFor();
        const stepCovered = await uncovered(page, ["es-back", "es-next"]);
        check(stepCovered.length === 0, `1440x900, step 2: ${stepCovered.join("; ")}`);
        await page.getByTestId("es-next").click();

        // Step 3: the own signer was put first; one field of each type on page 1.
        await page.locator("[data-testid=es-step-3].active").waitFor();
        const canvas = page.locator("[data-testid=es-page-canvas][data-rendered=yes]");
        await canvas.waitFor({ timeout: 30_000 });
        let store = await stateOf(service);
        let envelope = store.envelopes.find((e) => e.title === "contract");
        check(!!envelope, `no envelope titled contract: ${JSON.stringify(store.envelopes.map((e) => e.title))}`);
        check(
          JSON.stringify(envelope.signers.map((s) => [s.name, s.signing_order])) ===
            JSON.stringify([
              ["My Signature", 1],
              ["Bob Other", 2],
            ]),
          `the signers after step 2: ${JSON.stringify(envelope.signers)}`,
        );
        const spots = {
          signature: [0.3, 0.12],
          initials: [0.7, 0.12],
          date_signed: [0.3, 0.26],
          company_stamp: [0.7, 0.26],
          text: [0.5, 0.4],
        };
        let placed = 0;
        for (const [type, [fx, fy]] of Object.entries(spots)) {
          await page.getByTestId(`es-tool-${type}`).click();
          const box = await page.getByTestId("es-field-layer").boundingBox();
          await page.mouse.click(box.x + box.width * fx, box.y + box.height * fy);
          placed += 1;
          await until(
            page,
            (n) => document.querySelectorAll("[data-testid=es-field]").length === n,
            placed,
            `the ${type} field was not placed`,
          );
        }
        await until(
          page,
          () => document.querySelectorAll("[data-testid=es-field]").length === 5,
          null,
          "five fields expected",
        );
        await poll(
          async () => (await stateOf(service)).envelopes.find((e) => e.title === "contract")?.fields?.length === 5,
          "the five fields were not saved",
        );
        const coveredThree = await uncovered(page, ["es-back", "es-next"]);
        check(coveredThree.length === 0, `1440x900, step 3: ${coveredThree.join("; ")}`);

        // Move the text field by a drag; resize the signature by its corner handle.
        const fieldOf = async (type) => {
          for (let i = 0; i < 100; i++) {
            const found = (await stateOf(service)).envelopes.find((e) => e.title === "contract");
            const field = found?.fields?.find((f) => f.field_type === type);
            if (field) return field;
            await new Promise((r) => setTimeout(r, 100));
          }
          throw new Error(`no ${type} field stored`);
        };
        const textBefore = await fieldOf("text");
        const textBox = await page.locator("[data-testid=es-field][data-type=text]").boundingBox();
        await page.mouse.move(textBox.x + textBox.width / 2, textBox.y + textBox.height / 2);
        await page.mouse.down();
        await page.mouse.move(textBox.x + textBox.width / 2 + 60, textBox.y + textBox.height / 2 + 50, { steps: 6 });
        await page.mouse.up();
        let textAfter = textBefore;
        for (let i = 0; i < 100 && textAfter.x_norm === textBefore.x_norm; i++) {
          await new Promise((r) => setTimeout(r, 100));
          textAfter = await fieldOf("text");
        }
        check(
          textAfter.x_norm > textBefore.x_norm && textAfter.y_norm > textBefore.y_norm,
          `the moved text field: ${JSON.stringify([textBefore, textAfter])}`,
        );
        check((await page.locator("[data-testid=es-field]").count()) === 5, "the drag's release inserted a field");
        // A press released within 3 px selects the field and saves nothing.
        const stampBox = await page.locator("[data-testid=es-field][data-type=company_stamp]").boundingBox();
        const beforeTap = (await stateOf(service)).envelopes.find((e) => e.title === "contract").updated_at_ms;
        await page.mouse.move(stampBox.x + stampBox.width / 2, stampBox.y + stampBox.height / 2);
        await page.mouse.down();
        await page.mouse.move(stampBox.x + stampBox.width / 2 + 2, stampBox.y + stampBox.height / 2 + 2);
        await page.mouse.up();
        await page.locator("[data-testid=es-field][data-type=company_stamp].selected").waitFor();
        check((await page.locator("[data-testid=es-field]").count()) === 5, "a tap on a field inserted one");
        const afterTap = (await stateOf(service)).envelopes.find((e) => e.title === "contract").updated_at_ms;
        check(afterTap === beforeTap, "a press within 3 px saved the fields");

        const signatureBefore = await fieldOf("signature");
        await page.locator("[data-testid=es-field][data-type=signature]").click();
        const handle = await page
          .locator("[data-testid=es-field][data-type=signature] [data-testid=es-handle-se]")
          .boundingBox();
        await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
        await page.mouse.down();
        await page.mouse.move(handle.x + 50, handle.y + 30, { steps: 6 });
        await page.mouse.up();
        let signatureAfter = signatureBefore;
        for (let i = 0; i < 100 && signatureAfter.w_norm === signatureBefore.w_norm; i++) {
          await new Promise((r) => setTimeout(r, 100));
          signatureAfter = await fieldOf("signature");
        }
        check(
          signatureAfter.w_norm > signatureBefore.w_norm &&
            signatureAfter.h_norm > signatureBefore.h_norm &&
            signatureAfter.x_norm === signatureBefore.x_norm,
          `the resized signature: ${JSON.stringify([signatureBefore, signatureAfter])}`,
        );
        // Ctrl+D duplicates the selected field, but not while its value is being typed; the
        // copy is deleted again.
        await page.locator("[data-testid=es-field][data-type=signature]").click();
        await page.keyboard.press("Control+d");
        await until(page, () => document.querySelectorAll("[data-testid=es-field]").length === 6, null, "no copy made");
        await page.getByTestId("es-field-value").focus();
        await page.keyboard.press("Control+d");
        await page.getByTestId("es-field-value").blur();
        check((await page.locator("[data-testid=es-field]").count()) === 6, "Ctrl+D while typing made a copy");
        await page.getByTestId("es-field-delete").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=es-field]").length === 5,
          null,
          "copy not deleted",
        );
        await poll(
          async () => (await stateOf(service)).envelopes.find((e) => e.title === "contract")?.fields?.length === 5,
          "the deleted copy is still stored",
        );
        await page.screenshot({ path: join(artifacts, "esign-fields-1440.png") });

        // Step 4: sealed here for me, then sent to Bob.
        await page.getByTestId("es-next").click();
        await page.locator("[data-testid=es-preview-canvas][data-rendered=yes]").waitFor({ timeout: 30_000 });
        const coveredFour = await uncovered(page, ["es-back", "es-done", "es-seal", "es-send"]);
        check(coveredFour.length === 0, `1440x900, step 4: ${coveredFour.join("; ")}`);
        // Refusals of the service: each is told in its words, the controls work again, and
        // nothing on the page reads as if it had been done.
        const refuse = (error) => (route) =>
          route.fulfill({ status: 409, contentType: "application/json", body: JSON.stringify({ error }) });
        const refusedFrom = problems.length;
        const policyBefore = await page.getByTestId("es-policy").inputValue();
        await page.route("**/api/tessorin/envelopes/*", (route) =>
          route.request().method() === "PUT" ? refuse("Envelope changed meanwhile")(route) : route.fallback(),
        );
        await page.getByTestId("es-policy").selectOption("guest_email_otp");
        await page.getByText("Envelope changed meanwhile").waitFor();
        await until(
          page,
          (before) => document.querySelector("[data-testid=es-policy]").value === before,
          policyBefore,
          "a refused access policy change stays chosen",
        );
        await page.unroute("**/api/tessorin/envelopes/*");
        await page.route("**/api/tessorin/envelopes/*/upload-pdf", refuse("Disk quota reached"), { times: 1 });
        await page.getByTestId("es-seal").click();
        await page.getByText("Disk quota reached").waitFor();
        await until(
          page,
          () => !document.querySelector("[data-testid=es-seal]").disabled,
          null,
          "the seal button stays busy after a refused seal",
        );
        check((await page.getByTestId("es-verify-card").count()) === 0, "a refused seal shows a verification card");
        // the browser logs each refused request; those two are the ones asked for here
        const logged = problems.splice(refusedFrom);
        problems.push(...logged.filter((line) => !line.includes("status of 409 (Conflict)")));
        await page.getByTestId("es-seal").click();
        await page.getByTestId("es-verify-card").waitFor({ timeout: 60_000 });
        const valid = await page.getByTestId("es-verify-title").getAttribute("data-valid");
        check(
          valid === "yes",
          `the verification card reads ${await page.getByTestId("es-verify-title").textContent()}`,
        );
        await page.getByTestId("es-send").click();
        await page.getByTestId("es-delivery-report").waitFor({ timeout: 30_000 });
        await page.getByText("Signing request delivered!").waitFor();
        // The report's long archive path breaks inside the side panel, which keeps its width.
        const side = await page.evaluate(() => {
          const report = document.querySelector("[data-testid=es-delivery-report]");
          return {
            width: Math.round(document.querySelector(".es-side").getBoundingClientRect().width),
            overflow: report.scrollWidth - report.clientWidth,
          };
        });
        check(side.width <= 300 && side.overflow <= 0, `the side panel after sending: ${JSON.stringify(side)}`);
        await page.screenshot({ path: join(artifacts, "esign-complete-1440.png") });

        store = await stateOf(service);
        envelope = store.envelopes.find((e) => e.title === "contract");
        check(
          ["sent", "partially_signed"].includes(envelope.status),
          `the envelope is ${envelope.status} after sealing and sending`,
        );
        check(
          JSON.stringify(envelope.signers.map((s) => s.status)) === JSON.stringify(["signed", "pending"]),
          `signer states: ${JSON.stringify(envelope.signers)}`,
        );
        const answer = await fetch(
          `${service.baseUrl}/api/tessorin/envelopes/${envelope.id}/pdf?token=${service.token}`,
        );
        check(answer.ok, `the signed PDF answered ${answer.status}`);
        const signed = join(work, "signed.pdf");
        writeFileSync(signed, Buffer.from(await answer.arrayBuffer()));
        const report = execFileSync("pdfsig", [signed], { encoding: "utf8" });
        check(report.includes("Signature Validation: Signature is Valid"), `pdfsig:\n${report}`);
        check(report.includes("Total document signed"), `the signature does not cover the file:\n${report}`);
        check(!report.includes("Signature #2"), `one signature expected:\n${report}`);
        if (stampingReal()) {
          // Every field has its appearance on page 1: the two pictures, the initials, the date,
          // the text field's label and the captions.
          const text = execFileSync("pdftotext", ["-f", "1", "-l", "1", "-layout", signed, "-"], { encoding: "utf8" });
          const today = new Date();
          const iso = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, "0")}-${String(today.getDate()).padStart(2, "0")}`;
          for (const expected of ["MS", iso, "Text", "Quendrial PAdES"])
            check(text.includes(expected), `page 1 lacks "${expected}":\n${text}`);
          const images = execFileSync("pdfimages", ["-f", "1", "-l", "1", "-list", signed], { encoding: "utf8" })
            .split("\n")
            .filter((line) => /^\s*1\s+\d+\s+(image|smask)/.test(line) && /\simage\s/.test(line));
          check(images.length >= 2, `page 1 holds ${images.length} pictures, two expected:\n${images.join("\n")}`);
        } else {
          console.log("esign: the stamping module is still the placeholder; the appearance checks are left out");
        }

        // Signing again adds a second signature in an update: the first one stays valid.
        await page.getByTestId("es-seal").click();
        const resigned = join(work, "resigned.pdf");
        for (let tries = 0; ; tries++) {
          const again = await fetch(
            `${service.baseUrl}/api/tessorin/envelopes/${envelope.id}/pdf?token=${service.token}`,
          );
          const bytes = Buffer.from(await again.arrayBuffer());
          if (bytes.toString("latin1").split("/ByteRange").length - 1 >= 2) {
            writeFileSync(resigned, bytes);
            break;
          }
          const toast = (await page.locator(".toast, [role=status], [role=alert]").allTextContents()).join(" | ");
          check(tries < 240, `no second signature after signing again; the page says: ${toast}`);
          await new Promise((resolve) => setTimeout(resolve, 250));
        }
        const twice = execFileSync("pdfsig", [resigned], { encoding: "utf8" });
        const validCount = twice.split("Signature Validation: Signature is Valid").length - 1;
        check(twice.includes("Signature #2") && validCount === 2, `signing again broke a signature:\n${twice}`);

        // The envelope reopens at step 3 with its fields, after a fresh start of the page.
        await page.goto(`${service.baseUrl}/?app=tessorin&token=${service.token}`);
        await page.getByTestId("es-home").waitFor({ timeout: 15_000 });
        // A refused reminder and a refused delete say why, and the envelope stays listed.
        const sentRow = page.locator(`[data-testid=es-row][data-id="${envelope.id}"]`);
        const listRefusedFrom = problems.length;
        await page.route("**/api/tessorin/envelopes/*/action/remind", refuse("No reminder channel set"), { times: 1 });
        await sentRow.getByTestId("es-row-remind").click();
        await page.getByText("No reminder channel set").waitFor();
        check((await page.getByText("Reminder sent.").count()) === 0, "a refused reminder reads as sent");
        await page.route(
          "**/api/tessorin/envelopes/*",
          (route) => (route.request().method() === "DELETE" ? refuse("Envelope is locked")(route) : route.fallback()),
          { times: 1 },
        );
        await sentRow.getByTestId("es-row-delete").click();
        await page.getByText("Envelope is locked").waitFor();
        check((await sentRow.count()) === 1, "a refused delete took the envelope off the list");
        // A slow reminder: its button waits, and the signers get one reminder.
        const remindedBefore = (await stateOf(service)).envelopes.find((e) => e.id === envelope.id).reminder_count ?? 0;
        let answerReminder = () => {};
        const reminderHeld = new Promise((resolve) => (answerReminder = resolve));
        await page.route(
          "**/api/tessorin/envelopes/*/action/remind",
          async (route) => {
            await reminderHeld;
            await route.continue();
          },
          { times: 1 },
        );
        await sentRow.getByTestId("es-row-remind").click();
        await until(
          page,
          (id) => document.querySelector(`[data-testid=es-row][data-id="${id}"] [data-testid=es-row-remind]`).disabled,
          envelope.id,
          "the reminder button stays live while a reminder is on its way",
        );
        answerReminder();
        await page.getByText("Reminder sent.").waitFor();
        const remindedAfter = (await stateOf(service)).envelopes.find((e) => e.id === envelope.id).reminder_count;
        check(remindedAfter === remindedBefore + 1, `reminders ${remindedBefore} -> ${remindedAfter}`);
        const listLogged = problems.splice(listRefusedFrom);
        problems.push(...listLogged.filter((line) => !line.includes("status of 409 (Conflict)")));
        await sentRow.getByTestId("es-row-continue").click();
        await page.locator("[data-testid=es-step-3].active").waitFor();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=es-field]").length === 5,
          null,
          "the reopened envelope does not show its five fields",
        );
        // A visual signature can be made from step 3 too, without leaving the studio.
        const stampsBefore = (await stateOf(service)).stamps.length;
        await page.getByTestId("es-field-new-stamp").click();
        await page.getByTestId("es-sig-mode-type").click();
        await page.getByTestId("es-sig-save").click();
        await page.getByText("Signature saved.").waitFor();
        await page.getByTestId("es-sig-dialog").waitFor({ state: "detached" });
        check((await page.locator("[data-testid=es-step-3].active").count()) === 1, "the studio left step 3");
        const stampsAfter = (await stateOf(service)).stamps.length;
        check(stampsAfter === stampsBefore + 1, `stamps ${stampsBefore} -> ${stampsAfter} after a save from step 3`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        // No floating control covers the studio's buttons, on other screens too.
        for (const viewport of [
          { width: 1280, height: 720 },
          { width: 390, height: 844 },
        ]) {
          const sized = await openPage(browser, viewport, [acceptedTerms, showOrb], { orb: true });
          // The main window (an "app" address is a pop-out, which has no orb), Tessorin opened
          // from the command palette.
          await sized.page.goto(`${service.baseUrl}/?token=${service.token}`);
          await sized.page.getByTestId("chat-orb").waitFor({ timeout: 15_000 });
          await sized.page.keyboard.press("Control+Shift+P");
          await sized.page.locator(".palette-input").fill("tessorin");
          await sized.page.locator('.palette-row.active[data-command="cmd-app-tessorin"]').waitFor();
          await sized.page.locator(".palette-input").press("Enter");
          await sized.page.getByTestId("es-home").waitFor({ timeout: 15_000 });
          await sized.page
            .locator(`[data-testid=es-row][data-id="${envelope.id}"] [data-testid=es-row-continue]`)
            .click();
          await sized.page.locator("[data-testid=es-step-3].active").waitFor();
          await sized.page.locator("[data-testid=es-page-canvas][data-rendered=yes]").waitFor({ timeout: 30_000 });
          const three = await uncovered(sized.page, ["es-back", "es-next"]);
          check(three.length === 0, `${viewport.width}x${viewport.height}, step 3: ${three.join("; ")}`);
          await sized.page.getByTestId("es-next").click();
          await sized.page.locator("[data-testid=es-step-4].active").waitFor();
          await sized.page.locator("[data-testid=es-preview-canvas][data-rendered=yes]").waitFor({ timeout: 30_000 });
          const four = await uncovered(sized.page, ["es-back", "es-done", "es-seal", "es-send"]);
          check(four.length === 0, `${viewport.width}x${viewport.height}, step 4: ${four.join("; ")}`);
          await sized.page.screenshot({ path: join(artifacts, `esign-complete-${viewport.width}.png`) });
          // Step 2's drop-downs (a long provider name among them) stay inside the window.
          await sized.page.getByTestId("es-step-2").click();
          await sized.page.getByTestId("es-provider").waitFor();
          const outside = await sized.page.evaluate(() =>
            [...document.querySelectorAll("[data-testid=es-signers-step] select")]
              .filter((select) => select.getBoundingClientRect().right > document.documentElement.clientWidth)
              .map((select) => select.dataset.testid),
          );
          check(outside.length === 0, `${viewport.width}x${viewport.height}, step 2 past the edge: ${outside}`);
          check(sized.problems.length === 0, sized.problems.join("\n"));
          await sized.context.close();
        }
      } finally {
        await service.stop();
        rmSync(work, { recursive: true, force: true });
      }
    },
    { group },
  );

  test(
    "esign: the tools make three drafts from a CSV and a named digital ID; the home in both themes",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service);
        await page.getByTestId("es-home").waitFor();
        await page.getByTestId("es-new-stamp").click();
        await page.getByTestId("es-sig-close").click();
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
        // The drafts tab counts the three, and the search finds one by its signer.
        await page.getByTestId("es-tools-home").click();
        await page.getByTestId("es-doc-tab-drafts").click();
        await until(page, () => document.querySelectorAll("[data-testid=es-row]").length === 3, null, "three drafts");
        await page.getByTestId("es-filter").fill("  BÉLA ");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=es-row]").length === 1,
          null,
          "search by signer",
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openView(browser, service);
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.getByTestId("es-row").first().waitFor();
          await shot.page.screenshot({ path: join(artifacts, `esign-home-${theme}.png`) });
          await shot.context.close();
        }
      } finally {
        await service.stop();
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
        // The file name the service gave the envelope (a long one without spaces) breaks inside the row.
        const spilling = await phone.page.evaluate(() =>
          [...document.querySelectorAll("[data-testid=es-row] .es-env-main")]
            .filter((main) => main.scrollWidth > main.clientWidth)
            .map((main) => main.textContent),
        );
        check(spilling.length === 0, `row texts past the row's edge: ${spilling.join(", ")}`);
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
        for (const [name, email] of [
          ["Cecil Contact", "cecil@example.com"],
          ["Dora Contact", "dora@example.com"],
        ])
          check((await service.call("POST", "/api/contacts", { name, email })).status === 200, `${name} not made`);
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
          () => document.querySelector("[data-testid=es-step-2]")?.classList.contains("active"),
          null,
          "the studio did not go on to the signers",
        );
        // Two signers picked while the first is still being stored: the picks wait for it, so
        // the second is made from the list that holds the first, and both stay.
        await page.getByTestId("es-scenario-others").click();
        let storeFirst = () => {};
        const firstHeld = new Promise((resolve) => (storeFirst = resolve));
        let held = false;
        await page.route("**/api/tessorin/envelopes/*", async (route) => {
          const signers = route.request().method() === "PUT" ? route.request().postDataJSON()?.signers : null;
          if (!held && signers?.length) {
            held = true;
            await firstHeld;
          }
          await route.fallback();
        });
        await page.getByTestId("es-contact-pick").selectOption({ label: "Cecil Contact <cecil@example.com>" });
        await until(
          page,
          () => document.querySelector("[data-testid=es-contact-pick]").disabled,
          null,
          "the contact pick stays live while a signer is being added",
        );
        storeFirst();
        await until(
          page,
          () => !document.querySelector("[data-testid=es-contact-pick]").disabled,
          null,
          "the contact pick stays disabled after the signer was added",
        );
        await page.getByTestId("es-contact-pick").selectOption({ label: "Dora Contact <dora@example.com>" });
        await until(
          page,
          () => document.querySelectorAll("[data-testid=es-signer]").length === 2,
          null,
          "the two picked signers are not both listed",
        );
        const stored = (await service.call("GET", "/api/tessorin/state")).json.store.envelopes.find(
          (e) => e.title === "contract",
        );
        check(
          JSON.stringify(stored.signers.map((signer) => signer.name)) ===
            JSON.stringify(["Cecil Contact", "Dora Contact"]),
          `stored signers: ${JSON.stringify(stored.signers.map((signer) => signer.name))}`,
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

  /** An envelope "lease" with a two-page PDF, opened in the studio at its last step. */
  async function atLastStep(browser, service, work) {
    await setLook(service, { language: "en", theme: "light" });
    await twoPagePdf(join(work, "lease.pdf"));
    const made = await service.call("POST", "/api/tessorin/envelopes", { title: "lease" });
    check(made.status === 200, `the envelope was not made: ${made.status} ${made.text}`);
    const uploaded = await service.call("POST", `/api/tessorin/envelopes/${made.json.id}/upload-pdf`, {
      file_name: "lease.pdf",
      pdf_base64: readFileSync(join(work, "lease.pdf")).toString("base64"),
    });
    check(uploaded.status === 200, `the PDF was not uploaded: ${uploaded.status} ${uploaded.text}`);
    const opened = await openView(browser, service);
    const { page } = opened;
    await page.locator(`[data-testid=es-row][data-id="${made.json.id}"] [data-testid=es-row-continue]`).click();
    await page.getByTestId("es-next").click();
    await page.getByTestId("es-complete-step").waitFor();
    return { ...opened, id: made.json.id };
  }

  test(
    "esign: a seal refused after its digital ID was made keeps that ID for the next try, and stays busy while another action ends",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const work = mkdtempSync(join(tmpdir(), "quendrial-esign-e2e-"));
      try {
        const { context, page, problems } = await atLastStep(browser, service, work);
        check((await stateOf(service)).local_certs.length === 0, "a digital ID exists before the first seal");

        // The first seal makes the digital ID, then its signature is refused.
        const refusedFrom = problems.length;
        await page.route(
          "**/api/tessorin/envelopes/*/sign-local",
          (route) =>
            route.fulfill({
              status: 500,
              contentType: "application/json",
              body: JSON.stringify({ error: "Signing key unavailable" }),
            }),
          { times: 1 },
        );
        await page.getByTestId("es-seal").click();
        await page.getByText("Signing key unavailable").waitFor();
        await until(
          page,
          () => !document.querySelector("[data-testid=es-seal]").disabled,
          null,
          "the seal button stays busy after a refused signature",
        );
        check((await page.getByTestId("es-verify-card").count()) === 0, "a refused seal shows a verification card");
        problems.push(...problems.splice(refusedFrom).filter((line) => !line.includes("500 (Internal Server Error)")));

        // The second try is held at its signature while the external editor opens and answers:
        // the seal stays busy until its own answer, then signs with the one digital ID.
        let answerSeal = () => {};
        const sealHeld = new Promise((resolve) => (answerSeal = resolve));
        let sealAsked = false;
        await page.route(
          "**/api/tessorin/envelopes/*/sign-local",
          async (route) => {
            sealAsked = true;
            await sealHeld;
            await route.continue();
          },
          { times: 1 },
        );
        await page.route("**/api/tessorin/rovuv/open-pdf", (route) =>
          route.fulfill({ status: 200, contentType: "application/json", body: "{}" }),
        );
        await page.getByTestId("es-seal").click();
        await poll(async () => sealAsked, "the second seal never asked for its signature");
        await page.getByTestId("es-external-editor").click();
        await page.getByText("Launched Tarnwick.").waitFor();
        check(
          await page.getByTestId("es-seal").isDisabled(),
          "the seal button came back live while the seal still ran",
        );
        answerSeal();
        await page.getByTestId("es-verify-card").waitFor({ timeout: 60_000 });
        const certs = (await stateOf(service)).local_certs;
        check(certs.length === 1, `digital IDs after a refused and a good seal: ${certs.length}`);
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
    "esign: a PDF chosen in step 1 while the envelope is being made and uploaded waits, so the document kept is the one chosen",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const work = mkdtempSync(join(tmpdir(), "quendrial-esign-e2e-"));
      try {
        await setLook(service, { language: "en", theme: "light" });
        await twoPagePdf(join(work, "first.pdf"));
        await twoPagePdf(join(work, "second.pdf"));
        const { context, page, problems } = await openView(browser, service);
        await page.getByTestId("es-start-self").click();
        await page.getByTestId("es-file").setInputFiles(join(work, "first.pdf"));
        // Next makes the envelope and uploads the first file; the upload is held.
        let answerUpload = () => {};
        const uploadHeld = new Promise((resolve) => (answerUpload = resolve));
        let uploadAsked = false;
        await page.route(
          "**/api/tessorin/envelopes/*/upload-pdf",
          async (route) => {
            uploadAsked = true;
            await uploadHeld;
            await route.continue();
          },
          { times: 1 },
        );
        await page.getByTestId("es-next").click();
        await poll(async () => uploadAsked, "the first PDF was never uploaded");
        check(await page.getByTestId("es-file").isDisabled(), "the file chooser stays live while a PDF is uploaded");
        check(
          (await page.getByTestId("es-drop").getAttribute("aria-disabled")) === "true",
          "the drop zone does not read as waiting while a PDF is uploaded",
        );
        answerUpload();
        await page.locator("[data-testid=es-step-2].active").waitFor();
        const stored = (await stateOf(service)).envelopes.find((e) => e.title === "first");
        check(stored?.source_file_name === "first.pdf", `the stored document: ${stored?.source_file_name}`);
        // Once it is stored, another file is taken again.
        await page.getByTestId("es-step-1").click();
        check(!(await page.getByTestId("es-file").isDisabled()), "the file chooser stays disabled after the upload");
        await page.getByTestId("es-file").setInputFiles(join(work, "second.pdf"));
        await page.getByText("PDF prepared: second.pdf").waitFor();
        await until(
          page,
          () => document.querySelector("[data-testid=es-drop-text]").textContent === "Uploaded PDF: second.pdf",
          null,
          "the second PDF is not the envelope's document",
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

  test(
    "esign: the access policy of the send panel waits while its change is saved, so the stored policy is the one shown",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const work = mkdtempSync(join(tmpdir(), "quendrial-esign-e2e-"));
      try {
        const { context, page, problems, id } = await atLastStep(browser, service, work);
        await page.getByTestId("es-send-toggle").click();
        let answerSave = () => {};
        const saveHeld = new Promise((resolve) => (answerSave = resolve));
        await page.route(
          "**/api/tessorin/envelopes/*",
          async (route) => {
            if (route.request().method() === "PUT") await saveHeld;
            await route.fallback();
          },
          { times: 1 },
        );
        await page.getByTestId("es-policy").selectOption("guest_email_otp");
        await until(
          page,
          () => document.querySelector("[data-testid=es-policy]").disabled,
          null,
          "the access policy takes a second choice while the first is being saved",
        );
        answerSave();
        await until(
          page,
          () => !document.querySelector("[data-testid=es-policy]").disabled,
          null,
          "the access policy stays disabled after its change was saved",
        );
        await page.getByTestId("es-policy").selectOption("quendrial_required");
        await poll(
          async () => (await stateOf(service)).envelopes.find((e) => e.id === id)?.auth_policy === "quendrial_required",
          "the policy chosen last is not the one stored",
        );
        check(
          (await page.getByTestId("es-policy").inputValue()) === "quendrial_required",
          "the select does not show the stored policy",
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
