// The knowledge base view against its own service: a folder the test writes (Markdown, a web
// page, a table and a docx zipped by the zip program) is ingested from the view, searched,
// previewed with its e-mail redacted, and rehydrated while the vault is unlocked. The view is
// photographed in both themes. A second test hands a folder to the job queue from the view and
// follows the simulator's role filter. Run with `--only knowledge`.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";
import { sidewaysProblems } from "./layout-check.mjs";

const kDesktop = { width: 1320, height: 840 };

function writeFixtureFolder() {
  const root = mkdtempSync(join(tmpdir(), "quendrial-kb-e2e-"));
  const docs = join(root, "docs");
  mkdirSync(docs);
  writeFileSync(join(docs, "handbook.md"), "# Handbook\n\nAsk Anna at anna.kovacs@pelda.hu about onboarding.\n");
  writeFileSync(join(docs, "page.html"), "<p>Welcome to the nordic office</p>");
  writeFileSync(join(docs, "people.csv"), "name,role\nAnna,lead\n");
  const member = join(root, "word");
  mkdirSync(member);
  writeFileSync(
    join(member, "document.xml"),
    "<w:document><w:body><w:p><w:r><w:t>Quarterly brief for the board</w:t></w:r></w:p></w:body></w:document>",
  );
  execFileSync("zip", ["-q", "-r", join(docs, "brief.docx"), "word"], { cwd: root });
  return { root, docs };
}

export function registerKnowledgeTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "knowledge";

  test(
    "knowledge: a folder ingested from the view is searched, previewed redacted and rehydrated while unlocked",
    async ({ browser }) => {
      const service = addApiCalls(
        await startService(serviceBinary, dist, { env: { QUENDRIAL_DISABLE_LOCAL_OLLAMA: "1" } }),
      );
      const fixture = writeFixtureFolder();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const init = await service.call("POST", "/api/vault/init", { password: "correct horse battery" });
        check(init.status === 200, `vault init answered ${init.status}: ${init.text}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=ysmerwood&token=${service.token}`);
        await page.getByTestId("ysmerwood-view").waitFor({ timeout: 15_000 });

        await page.getByTestId("kb-tab-ingest").click();
        await page.getByTestId("kb-way-folder").click();
        await page.getByTestId("kb-folder").fill(fixture.docs);
        await page.getByTestId("kb-ingest").click();
        await page.getByTestId("kb-ingest-result").waitFor();
        const result = await page.getByTestId("kb-ingest-result").textContent();
        check(result?.startsWith("Indexed 4 files"), `the ingestion said: ${result}`);

        await page.getByTestId("kb-tab-search").click();
        await page.getByTestId("kb-query").fill("onboarding");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=kb-doc]").length === 1,
          null,
          "the search did not narrow to one document",
        );
        await page.locator("[data-testid=kb-doc][data-title='handbook.md']").getByTestId("kb-doc-preview").click();
        const redacted = await page.getByTestId("kb-markdown").textContent();
        check(!redacted.includes("anna.kovacs@pelda.hu"), "the preview shows the e-mail before rehydration");
        check(redacted.includes("[[QV:EMAIL:"), `the preview lacks the token: ${redacted}`);
        await page.getByTestId("kb-rehydrate").click();
        await page.getByTestId("kb-rehydrated").waitFor();
        await until(
          page,
          () => document.querySelector("[data-testid=kb-markdown]")?.textContent?.includes("anna.kovacs@pelda.hu"),
          null,
          "rehydration did not bring the e-mail back",
        );
        // The same button goes back to the anonymised text.
        await page.getByRole("button", { name: "Show Anonymized" }).click();
        await page.getByTestId("kb-rehydrated").waitFor({ state: "detached" });
        check(
          !(await page.getByTestId("kb-markdown").textContent()).includes("anna.kovacs@pelda.hu"),
          "the anonymised text was not shown again",
        );

        // A role with no such role id is a filter that shows nothing sensitive: the document is
        // restricted first, then the role filter hides it.
        await page.getByTestId("kb-access").click();
        await page.getByTestId("kb-access-sensitivity").selectOption("restricted");
        await page.getByTestId("kb-access-save").click();
        await page.getByTestId("kb-access-dialog").waitFor({ state: "detached" });
        await page.getByText("Document scope saved").first().waitFor();
        await page.getByTestId("kb-preview-close").click();
        await page.getByTestId("kb-preview-dialog").waitFor({ state: "detached" });
        await page.getByTestId("kb-role").fill("nobody");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=kb-doc]").length === 0,
          null,
          "the role filter still shows the restricted document",
        );
        await page.getByTestId("kb-role").fill("");

        // A pasted document is stored once: the form is cleared, and an empty form stores nothing.
        const before = (await service.call("GET", "/api/brain/stats")).json.total_docs;
        await page.getByTestId("kb-tab-ingest").click();
        await page.getByTestId("kb-way-manual").click();
        await page.getByTestId("kb-manual-title").fill("  Meeting notes  ");
        await page.getByTestId("kb-manual-text").fill("Budget approved.");
        await page.getByTestId("kb-ingest").click();
        // A stored document says what was stripped and goes to the search tab.
        await page.getByText("Markdown anonymized: 0 PII tokens, 0 secrets stripped").first().waitFor();
        await page.getByTestId("kb-results").waitFor();
        await page.getByTestId("kb-tab-ingest").click();
        await until(
          page,
          () => document.querySelector("[data-testid=kb-manual-title]")?.value === "",
          null,
          "the pasted document's form was not cleared",
        );
        await page.getByTestId("kb-ingest").click();
        const stored = (await service.call("GET", "/api/brain/docs?q=Budget")).json;
        check(
          stored.length === 1 && stored[0].title === "Meeting notes",
          `pasted documents: ${JSON.stringify(stored.map((d) => d.title))}`,
        );
        const after = (await service.call("GET", "/api/brain/stats")).json.total_docs;
        check(after === before + 1, `documents went from ${before} to ${after}`);
        check(stored[0].source_kind === "contract", `the pasted document's kind: ${stored[0].source_kind}`);

        // The module ingest sends its five switches.
        await page.getByTestId("kb-tab-ingest").click();
        await page.getByTestId("kb-way-sources").click();
        await page.getByTestId("kb-source-include_drives").uncheck();
        const sent = page.waitForRequest((request) => new URL(request.url()).pathname === "/api/brain/ingest/sources");
        await page.getByTestId("kb-ingest").click();
        const body = JSON.parse((await sent).postData());
        check(
          body.include_drives === false &&
            body.include_notes &&
            body.include_talk &&
            body.include_connect &&
            body.include_cloud &&
            body.sensitivity === "internal",
          `the module ingest sent ${JSON.stringify(body)}`,
        );
        await page
          .getByText(/^Ingested \d+ source records into Vault Brain \(\d+ PII tokens\)$/)
          .first()
          .waitFor();
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openPage(browser, kDesktop, [acceptedTerms]);
          await shot.page.goto(`${service.baseUrl}/?app=ysmerwood&token=${service.token}`);
          await shot.page.getByTestId("ysmerwood-view").waitFor({ timeout: 15_000 });
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page
            .locator("[data-testid=kb-doc][data-title='brief.docx']")
            .getByTestId("kb-doc-preview")
            .click();
          await shot.page.getByTestId("kb-markdown").waitFor();
          await shot.page.screenshot({ path: join(artifacts, `knowledge-${theme}.png`) });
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
    "knowledge: a distributed ingest runs as a queue job and the simulator shows what a role sees",
    async ({ browser }) => {
      const service = addApiCalls(
        await startService(serviceBinary, dist, { env: { QUENDRIAL_DISABLE_LOCAL_OLLAMA: "1" } }),
      );
      const fixture = writeFixtureFolder();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const role = await service.call("POST", "/api/roles", { name: "Auditor" });
        check(role.status === 200, `role create answered ${role.status}: ${role.text}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=ysmerwood&token=${service.token}`);
        await page.getByTestId("ysmerwood-view").waitFor({ timeout: 15_000 });

        await page.getByTestId("kb-tab-ingest").click();
        await page.getByTestId("kb-way-folder").click();
        await page.getByTestId("kb-ingest-queue").click();
        await page.getByText("Enter a folder path first.").waitFor();
        await page.getByTestId("kb-folder").fill(fixture.docs);
        await page.getByTestId("kb-ingest-queue").click();
        await page
          .getByText("Jorrimund distributed indexing completed (4/4 shards).")
          .first()
          .waitFor({ timeout: 60_000 });
        await page.getByTestId("kb-results").waitFor();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=kb-doc]").length === 4,
          null,
          "the queue job did not file four documents",
        );
        const jobs = JSON.parse((await service.call("GET", "/api/queue/jobs")).text);
        check(jobs.length === 1 && jobs[0].job_type === "markdown_pii_anonymize", `jobs: ${JSON.stringify(jobs)}`);

        // The vault is locked here: rehydrating a document without tokens says nothing of it, one
        // with tokens tells the user to unlock. Every notice shown is recorded in the page.
        await page.evaluate(() => {
          window.__notices = [];
          new MutationObserver(() => {
            for (const node of document.querySelectorAll("[data-testid=toast]")) {
              const text = node.textContent ?? "";
              if (window.__notices.at(-1) !== text) window.__notices.push(text);
            }
          }).observe(document.body, { subtree: true, childList: true, characterData: true });
        });
        const kLocked = "Vault is locked — unlock VO Daduz to rehydrate PII tokens.";
        await page.locator("[data-testid=kb-doc][data-title='page.html']").getByTestId("kb-doc-preview").click();
        await page.getByTestId("kb-rehydrate").click();
        await page.getByTestId("kb-rehydrated").waitFor();
        // The notice would be set in the same update that shows the text.
        const afterPlain = await page.evaluate(() => window.__notices);
        check(
          !afterPlain.some((text) => text.includes("locked")),
          `a document without tokens told of the locked vault: ${JSON.stringify(afterPlain)}`,
        );
        await page.getByTestId("kb-preview-close").click();
        await page.locator("[data-testid=kb-doc][data-title='handbook.md']").getByTestId("kb-doc-preview").click();
        await page.getByTestId("kb-rehydrate").click();
        await page.getByText(kLocked).first().waitFor();
        await page.getByTestId("kb-preview-close").click();

        // A confidential document without a role list is hidden from a named role.
        await page.locator("[data-testid=kb-doc][data-title='handbook.md']").getByTestId("kb-doc-preview").click();
        await page.getByTestId("kb-access").click();
        // The role made above is offered as a tick; none is ticked, so no role is let in.
        await page.getByTestId("kb-access-roles").getByText("Auditor").waitFor();
        await page.getByTestId("kb-access-sensitivity").selectOption("confidential");
        await page.getByTestId("kb-access-save").click();
        await page.getByTestId("kb-access-dialog").waitFor({ state: "detached" });
        await page.getByTestId("kb-preview-close").click();
        await page.getByTestId("kb-tab-scope").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=kb-sim-doc]").length === 4,
          null,
          "the simulator without a role does not show every document",
        );
        await page.getByTestId("kb-sim-role").selectOption({ label: "Auditor" });
        await until(
          page,
          () =>
            document.querySelectorAll("[data-testid=kb-sim-doc]").length === 3 &&
            !document.querySelector("[data-testid=kb-sim-doc][data-title='handbook.md']"),
          null,
          "the simulator still shows the confidential document to the role",
        );
        await page.screenshot({ path: join(artifacts, "knowledge-simulator.png") });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
        rmSync(fixture.root, { recursive: true, force: true });
      }
    },
    { group },
  );

  test(
    "knowledge: a long document opens whole, crawler rules are saved, paused and run, the report is copied and saved",
    async ({ browser }) => {
      const service = addApiCalls(
        await startService(serviceBinary, dist, { env: { QUENDRIAL_DISABLE_LOCAL_OLLAMA: "1" } }),
      );
      try {
        await setLook(service, { language: "en", theme: "light" });
        // The list carries only the opening of a text: the end shows once the document is opened.
        const long = `# Long read\n\n${"Plain paragraph text. ".repeat(400)}\n\nTAILMARK`;
        const manual = await service.call("POST", "/api/brain/ingest/manual", {
          title: "Long read",
          raw_markdown: long,
        });
        check(manual.status === 200, `manual ingest answered ${manual.status}: ${manual.text}`);
        const listed = (await service.call("GET", "/api/brain/docs?q=long")).json;
        check(
          listed.length === 1 && !listed[0].markdown_anonymized.includes("TAILMARK") && listed[0].markdown_truncated,
          "the list answered the whole text",
        );

        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        const methods = [];
        page.on("request", (request) => {
          const path = new URL(request.url()).pathname;
          if (path.startsWith("/api/brain/watchers/")) methods.push(`${request.method()} ${path}`);
        });
        await page.goto(`${service.baseUrl}/?app=ysmerwood&token=${service.token}`);
        await page.getByTestId("ysmerwood-view").waitFor({ timeout: 15_000 });
        await page.evaluate(() => {
          window.__copied = [];
          navigator.clipboard.writeText = async (text) => void window.__copied.push(text);
        });
        // The header's tiles fill in when the stats answer, after the view is drawn.
        await until(
          page,
          () => document.querySelector("[data-testid=kb-stats]")?.textContent?.includes("Vault Locked"),
          null,
          "no locked-vault badge",
        );
        await page.getByTestId("kb-tab-search").filter({ hasText: "Search (1)" }).waitFor();
        await page.locator("[data-testid=kb-doc][data-title='Long read']").getByTestId("kb-doc-preview").click();
        await until(
          page,
          () => document.querySelector("[data-testid=kb-markdown]")?.textContent?.includes("TAILMARK"),
          null,
          "the opened document shows only its snippet",
        );
        await page.getByTestId("kb-preview-close").click();

        // Three files picked for the folder ingest: the first is the path, all three the paths.
        const picks = join(service.home, "picks");
        mkdirSync(picks, { recursive: true });
        for (const name of ["one.md", "two.md", "three.md"]) writeFileSync(join(picks, name), `# ${name}\n`);
        await page.getByTestId("kb-tab-ingest").click();
        await page.getByTestId("kb-way-folder").click();
        await page.getByTestId("kb-folder").fill(picks);
        await page.getByTestId("kb-pick").click();
        const picker = page.getByTestId("file-picker");
        await picker.waitFor();
        for (const name of ["one.md", "two.md", "three.md"]) {
          await picker.locator(`[data-testid=fp-entry][data-name="${name}"]`).click();
        }
        await picker.getByTestId("fp-confirm").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=kb-picked-chip]").length === 3,
          null,
          "the picked files are not shown as chips",
        );
        const ingestSent = page.waitForRequest(
          (request) => new URL(request.url()).pathname === "/api/brain/ingest/folder",
        );
        await page.getByTestId("kb-ingest").click();
        const ingestBody = JSON.parse((await ingestSent).postData());
        check(
          ingestBody.paths.length === 3 && ingestBody.path === ingestBody.paths[0],
          `the folder ingest sent ${JSON.stringify(ingestBody)}`,
        );
        await page
          .getByText(/^Indexed 3 files/)
          .first()
          .waitFor();
        await page.getByTestId("kb-results").waitFor();

        // A rule of the internal kind keeps no path even when one was typed.
        await page.getByTestId("kb-tab-automation").click();
        await page.getByTestId("kb-rule-save").click();
        check((await service.call("GET", "/api/brain/watchers")).json.length === 0, "a nameless rule was saved");
        await page.getByTestId("kb-rule-name").fill("Everything");
        await page.getByTestId("kb-rule-kind").selectOption("unified_sources");
        await page.getByTestId("kb-rule-path").fill("/tmp/typed");
        await page.getByTestId("kb-rule-interval").selectOption({ label: "360 min" });
        await page.getByTestId("kb-rule-save").click();
        await page.getByText("Scheduled crawler rule saved.").first().waitFor();
        const [rule] = (await service.call("GET", "/api/brain/watchers")).json;
        check(
          rule.target_path === "" && rule.interval_minutes === 360 && rule.enabled && rule.sensitivity === "internal",
          `the saved rule: ${JSON.stringify(rule)}`,
        );
        const row = page.locator("[data-testid=kb-rule][data-name=Everything]");
        await row.getByText("Internal / Cloud sources").waitFor();
        await row.getByText("Never run yet").waitFor();
        await row.getByText("Enabled").waitFor();
        await row.getByTestId("kb-rule-toggle").click();
        await row.getByText("Paused").waitFor();
        const paused = (await service.call("GET", "/api/brain/watchers")).json[0];
        check(!paused.enabled && paused.interval_minutes === 360, `the paused rule: ${JSON.stringify(paused)}`);
        check(methods.includes(`PUT /api/brain/watchers/${rule.id}`), `watcher calls: ${methods.join(", ")}`);
        await row.getByTestId("kb-rule-toggle").click();
        await row.getByText("Enabled").waitFor();
        await row.getByTestId("kb-rule-run").click();
        await page.getByText("Crawler finished:").first().waitFor({ timeout: 30_000 });
        await row.getByText("Last run:").waitFor();

        await page.getByTestId("kb-report-tiles").waitFor();
        const audit = await page.getByTestId("kb-report-audit").textContent();
        check(audit.includes("Valid") && audit.includes("entries"), `the audit tile: ${audit}`);
        const digest = await page.getByTestId("kb-report-digest").textContent();
        check(/^BLAKE3 [0-9a-f]{16}$/.test(digest.trim()), `the digest: ${digest}`);
        await page.getByTestId("kb-report-copy").click();
        await page.getByText("Compliance report copied to clipboard.").first().waitFor();
        const copied = await page.evaluate(() => window.__copied);
        check(copied.length === 1 && copied[0].includes("#"), `copied: ${JSON.stringify(copied).slice(0, 200)}`);
        await page.locator("[data-testid=kb-panel-report] [data-testid=save-action] button").nth(1).click();
        await page.getByRole("menuitem").first().click();
        const toast = page.getByTestId("toast").filter({ hasText: "Saved to" });
        await toast.waitFor({ timeout: 15_000 });
        const text = await toast.innerText();
        const saved = text.slice(text.indexOf("Saved to") + "Saved to".length).trim();
        check(/Quendrial-Brain\/quendrial-gdpr-audit-\d{4}-\d{2}-\d{2}\.md$/.test(saved), `saved to ${saved}`);
        check(existsSync(saved) && readFileSync(saved, "utf8") === copied[0], `the saved report at ${saved} differs`);
        await page.screenshot({ path: join(artifacts, "knowledge-report.png") });

        // A failed search keeps the cached documents and says why in the warning line.
        await page.route("**/api/brain/docs?*", (route) =>
          route.fulfill({ status: 500, contentType: "application/json", body: '{"error":"index offline"}' }),
        );
        await page.reload();
        await page.getByTestId("ysmerwood-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("kb-load-error").filter({ hasText: "index offline" }).waitFor();
        await page.locator("[data-testid=kb-doc][data-title='Long read']").waitFor();
        await page.unroute("**/api/brain/docs?*");

        // On a phone, in Hungarian, the report's title keeps its words whole beside its buttons.
        await setLook(service, { language: "hu" });
        await page.setViewportSize({ width: 390, height: 844 });
        await page.reload();
        await page.getByTestId("kb-tab-automation").click();
        const reportTitle = page.locator("[data-testid=kb-panel-report] > .pj-row > strong");
        await reportTitle.filter({ hasText: "Megfelelőségi riport" }).waitFor();
        const titleWidths = await reportTitle.evaluate((node) => [node.scrollWidth, node.clientWidth]);
        check(titleWidths[0] <= titleWidths[1], `the report's title is cut: ${titleWidths.join(" > ")}`);
        // The refused search is the one console error this test makes.
        const others = problems.filter((line) => !line.includes("status of 500"));
        check(others.length === 0, others.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
  test(
    "knowledge: cards show their edge, excerpt and badges; the preview hands a task to projects; cards open and delete",
    async ({ browser }) => {
      const service = addApiCalls(
        await startService(serviceBinary, dist, { env: { QUENDRIAL_DISABLE_LOCAL_OLLAMA: "1" } }),
      );
      const fixture = writeFixtureFolder();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const folder = await service.call("POST", "/api/brain/ingest/folder", { path: fixture.docs });
        check(folder.status === 200, `folder ingest answered ${folder.status}: ${folder.text}`);
        const plain = await service.call("POST", "/api/brain/ingest/manual", {
          source_kind: "manual",
          title: "Plain note",
          raw_markdown: `${"Quarterly figures and plans. ".repeat(60)}ENDMARK`,
          sensitivity: "restricted",
        });
        check(plain.status === 200, `manual ingest answered ${plain.status}: ${plain.text}`);
        const project = await service.call("POST", "/api/projects", { name: "Onboarding" });
        check(project.status === 200, `project create answered ${project.status}: ${project.text}`);
        const listed = (await service.call("GET", "/api/brain/docs?limit=120")).json;
        const plainDoc = listed.find((doc) => doc.title === "Plain note");
        const handbookDoc = listed.find((doc) => doc.title === "handbook.md");
        check(plainDoc && handbookDoc, `listed: ${JSON.stringify(listed.map((doc) => doc.title))}`);

        // Without a cache the view shows its skeleton until the first answer.
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        let release;
        const held = new Promise((resolve) => (release = resolve));
        await page.route("**/api/brain/docs?*", async (route) => {
          await held;
          await route.continue().catch(() => undefined);
        });
        await page.goto(`${service.baseUrl}/?app=ysmerwood&token=${service.token}`);
        await page.locator("[data-testid=ysmerwood-view] .skeleton[aria-busy=true]").waitFor({ timeout: 15_000 });
        release();
        await page.unroute("**/api/brain/docs?*");
        const plainCard = page.locator("[data-testid=kb-doc][data-title='Plain note']");
        const handbookCard = page.locator("[data-testid=kb-doc][data-title='handbook.md']");
        await plainCard.waitFor({ timeout: 15_000 });
        check((await page.locator("[data-testid=ysmerwood-view] .skeleton").count()) === 0, "the skeleton stayed");

        // A restricted card has a red edge, an internal one a blue edge; only tokens make a badge.
        const edge = (card) => card.evaluate((node) => getComputedStyle(node).borderLeftColor);
        check((await edge(plainCard)) === "rgb(220, 38, 38)", `the restricted edge is ${await edge(plainCard)}`);
        check((await edge(handbookCard)) === "rgb(37, 99, 235)", `the internal edge is ${await edge(handbookCard)}`);
        check((await handbookCard.getByTestId("kb-doc-pii").count()) === 1, "the handbook shows no PII badge");
        check((await plainCard.getByTestId("kb-doc-pii").count()) === 0, "a document without tokens has a badge");
        const excerpt = await plainCard.getByTestId("kb-doc-excerpt").textContent();
        check(
          excerpt === plainDoc.markdown_anonymized.slice(0, 220),
          `the excerpt is ${excerpt.length} characters: ${JSON.stringify(excerpt)}`,
        );
        check(
          (await handbookCard.getByTestId("kb-doc-source").textContent()).includes(handbookDoc.source_uri),
          "the card does not show the source location",
        );
        check((await plainCard.getByTestId("kb-doc-open").count()) === 0, "a pasted document offers the commander");

        // The header's ingest button opens the ingest tab; refresh keeps the list.
        await page.getByTestId("kb-head-ingest").click();
        await page.getByTestId("kb-folder").waitFor();
        await page.getByTestId("kb-tab-search").click();
        await page.getByTestId("kb-head-refresh").click();
        await plainCard.waitFor();

        // Deleting from the card asks nothing.
        await plainCard.getByTestId("kb-doc-delete").click();
        await plainCard.waitFor({ state: "detached" });
        const left = (await service.call("GET", "/api/brain/docs?limit=120")).json;
        check(!left.some((doc) => doc.title === "Plain note"), "the deleted document is still stored");

        // The preview's create-task hands the document to the projects module.
        await handbookCard.getByTestId("kb-doc-preview").click();
        await page.getByTestId("kb-preview-dialog").waitFor();
        await page.getByTestId("kb-create-task").click();
        const banner = page.getByTestId("pj-pending-attachment");
        await banner.waitFor({ timeout: 15_000 });
        check((await banner.textContent()).includes("handbook.md"), `the banner: ${await banner.textContent()}`);
        const handed = await page.evaluate(() =>
          JSON.parse(sessionStorage.getItem("haldervinor-pending-attachment") ?? "null"),
        );
        check(
          handed?.uri === handbookDoc.source_uri &&
            handed.name === "handbook.md" &&
            handed.contentPreview.length > 0 &&
            handed.contentPreview.length <= 1200 &&
            handed.contentPreview.includes("[[QV:EMAIL:"),
          `handed over: ${JSON.stringify(handed)}`,
        );

        // A local document's card opens its location in the file commander.
        await page.goto(`${service.baseUrl}/?app=ysmerwood&token=${service.token}`);
        await handbookCard.getByTestId("kb-doc-open").click();
        await page.getByTestId("commander").waitFor({ timeout: 15_000 });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
        rmSync(fixture.root, { recursive: true, force: true });
      }
    },
    { group },
  );

  test(
    "knowledge: a crawler rule named by one very long word stays inside its row",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const word = `Long${"x".repeat(3000)}`;
        const made = await service.call("POST", "/api/brain/watchers", {
          name: word,
          source_kind: "folder",
          target_path: `/${word}`,
          interval_minutes: 60,
          sensitivity: "internal",
          auto_enrich: false,
          enabled: true,
        });
        check(made.status === 200, `the rule was not made: ${made.status} ${made.text.slice(0, 200)}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=ysmerwood&token=${service.token}`);
        await page.getByTestId("ysmerwood-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("kb-tab-automation").click();
        await page.getByTestId("kb-rule").first().waitFor();
        const past = await sidewaysProblems(page, "[data-testid=kb-rules]");
        check(past.length === 0, `the rule's long name reaches past its row: ${past.join("; ")}`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
