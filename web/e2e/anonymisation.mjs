// The anonymisation view against its own service: a folder the test writes (a letter with a
// name and an e-mail, and a photo with a skin-coloured face drawn by ImageMagick) is scanned
// and anonymised from the view; the letter is read redacted and rehydrated while the vault is
// unlocked; the photo opens in the face pixelator, whose in-page detector (the skin and shape
// fallback: headless chromium has no platform face detector) finds the face; the redacted PNG
// is saved and recorded on the item. The view is photographed in both themes. Run with
// `--only anonymisation`.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

function writeFixtureFolder() {
  const root = mkdtempSync(join(tmpdir(), "quendrial-anon-e2e-"));
  const source = join(root, "source");
  mkdirSync(source);
  writeFileSync(join(source, "letter.txt"), "Név: Kovács Anna\nÍrjon: anna.kovacs@pelda.hu\n");
  execFileSync("convert", [
    "-size",
    "400x300",
    "xc:#3050a0",
    "-fill",
    "#e0a080",
    "-draw",
    "ellipse 200 150 60 80 0 360",
    join(source, "face.png"),
  ]);
  return { root, source };
}

export function registerAnonymisationTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "anonymisation";

  test(
    "anonymisation: a folder is anonymised from the view, rehydrated locally and its photo pixelated and saved",
    async ({ browser }) => {
      const service = addApiCalls(
        await startService(serviceBinary, dist, { env: { QUENDRIAL_LOCAL_OLLAMA_URL: "http://127.0.0.1:9" } }),
      );
      const fixture = writeFixtureFolder();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const init = await service.call("POST", "/api/vault/init", { password: "correct horse battery" });
        check(init.status === 200, `vault init answered ${init.status}: ${init.text}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=palquinder&token=${service.token}`);
        await page.getByTestId("palquinder-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("aq-caps").waitFor();
        // The service warns that no local model server runs: drawn as a warning, not as an error.
        const warning = page.locator("[data-testid=aq-warning].warn");
        await warning.waitFor();
        const border = await warning.evaluate((element) => getComputedStyle(element).borderTopColor);
        check(border === "rgb(217, 119, 6)", `the model server warning is drawn with the border ${border}`);

        await page.getByTestId("aq-target").fill(fixture.source);
        await page.getByTestId("aq-prescan").click();
        await page.getByTestId("aq-scan").waitFor();
        const scanned = await page.getByTestId("aq-scan").textContent();
        check(scanned.startsWith("1 documents · 1 images"), `the scan said: ${scanned}`);

        await page.getByTestId("aq-run").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=aq-item]").length === 2,
          null,
          "the library did not show the two anonymised files",
          60_000,
        );
        // The run made no contact: it lists the people it found for the user to confirm, and
        // says that names were searched only after labels and titles.
        const proposals = page.getByTestId("aq-proposals-dialog");
        await proposals.waitFor();
        const proposed = await page.getByTestId("aq-proposal").allTextContents();
        check(
          proposed.some((line) => line.includes("anna.kovacs@pelda.hu")),
          `the run proposed ${JSON.stringify(proposed)}`,
        );
        const before = await service.call("GET", "/api/contacts/directory");
        check(
          !before.text.includes("anna.kovacs@pelda.hu"),
          `a contact was made before it was confirmed: ${before.text.slice(0, 300)}`,
        );
        const notice = await page.getByTestId("aq-run-warning").allTextContents();
        check(
          notice.some((line) => line.includes("names were searched only after labels and titles")),
          `the run's notices read ${JSON.stringify(notice)}`,
        );
        await page.getByTestId("aq-proposals-create").click();
        await proposals.waitFor({ state: "detached" });
        const after = await service.call("GET", "/api/contacts/directory");
        check(after.text.includes("anna.kovacs@pelda.hu"), "the confirmed contact was not made");
        await page.locator("[data-testid=aq-item][data-name='letter.txt']").click();
        const redacted = await page.getByTestId("aq-markdown").textContent();
        check(!redacted.includes("anna.kovacs@pelda.hu"), `the library shows the e-mail: ${redacted}`);
        check(!redacted.includes("Kovács Anna"), `the library shows the name: ${redacted}`);
        check((await page.getByTestId("aq-mappings").textContent()).includes("QV-CID-"), "no pseudonymous id shown");
        await page.getByTestId("aq-rehydrate").click();
        await until(
          page,
          () => document.querySelector("[data-testid=aq-markdown]")?.textContent?.includes("anna.kovacs@pelda.hu"),
          null,
          "rehydration did not bring the e-mail back",
        );
        check(existsSync(join(fixture.source, "anonim_md", "letter.anon.md")), "no letter.anon.md was written");

        // With the vault locked the service answers the tokens unchanged: the view says so
        // rather than reporting a rehydration.
        const locked = await service.call("POST", "/api/vault/lock", {});
        check(locked.status === 200, `vault lock answered ${locked.status}: ${locked.text}`);
        await page.getByTestId("aq-rehydrate").click(); // back to the anonymised text
        await page.getByTestId("aq-rehydrate").click();
        await page.getByText("Vault is locked — unlock VO Daduz to rehydrate PII tokens.").first().waitFor();
        const stillTokens = await page.getByTestId("aq-markdown").textContent();
        check(!stillTokens.includes("anna.kovacs@pelda.hu"), `a locked vault rehydrated: ${stillTokens}`);
        const unlocked = await service.call("POST", "/api/vault/unlock", { password: "correct horse battery" });
        check(unlocked.status === 200, `vault unlock answered ${unlocked.status}: ${unlocked.text}`);

        await page.locator("[data-testid=aq-item][data-name='face.png']").click();
        await page.getByTestId("aq-open-faces").click();
        await until(
          page,
          () => Number(document.querySelector("[data-testid=aq-canvas]")?.getAttribute("data-faces") ?? 0) >= 1,
          null,
          "the in-page detector found no face in the photo",
        );
        // The target-person mode: the same photo as the reference face matches its own face.
        await page.getByTestId("aq-face-mode-select").selectOption("target_person");
        await page.getByTestId("aq-reference-file").setInputFiles(join(fixture.source, "face.png"));
        await until(
          page,
          () => {
            const canvas = document.querySelector("[data-testid=aq-canvas]");
            return (
              Number(canvas?.getAttribute("data-matched") ?? 0) >= 1 &&
              Number(canvas?.getAttribute("data-selected") ?? 0) >= 1
            );
          },
          null,
          "the reference face did not match the photo's face",
        );
        await page.getByTestId("aq-save-redacted").click();
        await page.getByTestId("aq-saved").waitFor();
        const saved = join(fixture.source, "anonim_md", "face.anon.png");
        check(existsSync(saved), "the redacted PNG was not saved");
        const size = execFileSync("identify", ["-format", "%wx%h", saved], { encoding: "utf8" });
        check(size === "400x300", `the saved PNG is ${size}`);
        const items = await service.call("GET", "/api/anonim/items?media_kind=image");
        const photo = JSON.parse(items.text)[0];
        check(photo.redacted_image_path === saved, `the item records ${photo.redacted_image_path}`);
        check(photo.faces_redacted_count >= 1, `the item records ${photo.faces_redacted_count} redacted faces`);
        check(photo.face_mode === "target_person", `the item records the face mode ${photo.face_mode}`);
        await page.screenshot({ path: join(artifacts, "anonymisation-faces.png") });
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openPage(browser, kDesktop, [acceptedTerms]);
          await shot.page.goto(`${service.baseUrl}/?app=palquinder&token=${service.token}`);
          await shot.page.getByTestId("palquinder-view").waitFor({ timeout: 15_000 });
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.getByTestId("aq-cap-video").waitFor();
          await shot.page.screenshot({ path: join(artifacts, `anonymisation-scan-${theme}.png`) });
          await shot.page.getByTestId("aq-tab-library").click();
          await shot.page.locator("[data-testid=aq-item][data-name='letter.txt']").click();
          await shot.page.getByTestId("aq-markdown").waitFor();
          await shot.page.screenshot({ path: join(artifacts, `anonymisation-library-${theme}.png`) });
          await shot.context.close();
        }
      } finally {
        await service.stop();
        rmSync(fixture.root, { recursive: true, force: true });
      }
    },
    { group },
  );

  test(
    "anonymisation: files chosen in the picker become removable chips, are pre-scanned and run as the paths",
    async ({ browser }) => {
      const service = addApiCalls(
        await startService(serviceBinary, dist, { env: { QUENDRIAL_LOCAL_OLLAMA_URL: "http://127.0.0.1:9" } }),
      );
      const fixture = writeFixtureFolder();
      writeFileSync(join(fixture.source, "notes.md"), "Tel: +36 30 123 4567\n");
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        const processed = [];
        page.on("request", (request) => {
          if (request.url().includes("/api/anonim/process")) processed.push(request.postDataJSON());
        });
        await page.goto(`${service.baseUrl}/?app=palquinder&token=${service.token}`);
        await page.getByTestId("palquinder-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("aq-target").fill(fixture.source);
        await page.getByTestId("aq-pick").click();
        const picker = page.getByTestId("file-picker");
        await picker.waitFor();
        for (const name of ["letter.txt", "notes.md"]) {
          await picker.locator(`[data-testid=fp-entry][data-name="${name}"]`).click();
        }
        await picker.getByTestId("fp-confirm").click();
        await picker.waitFor({ state: "detached" });
        check((await page.getByTestId("aq-picked-path").count()) === 2, "the two files are not shown as chips");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=aq-scan-file]").length === 2,
          null,
          "the pre-scan did not list the two chosen files",
        );
        const lines = await page.getByTestId("aq-scan-file").allTextContents();
        check(
          lines.some((line) => line.includes("TXT")) && lines.some((line) => line.includes("MD")),
          `the scanned files read ${JSON.stringify(lines)}`,
        );
        // One chip removed: the run takes the other file alone.
        await page.locator("[data-testid=aq-picked-path]", { hasText: "letter.txt" }).locator("button").click();
        check((await page.getByTestId("aq-picked-path").count()) === 1, "the chip was not removed");
        await page.getByTestId("aq-run").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=aq-item]").length === 1,
          null,
          "the library did not show the one anonymised file",
          60_000,
        );
        const body = processed[0];
        check(
          body && body.path === join(fixture.source, "notes.md") && body.paths?.length === 1,
          `the run sent ${JSON.stringify(body && { path: body.path, paths: body.paths })}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
        rmSync(fixture.root, { recursive: true, force: true });
      }
    },
    { group },
  );
}
