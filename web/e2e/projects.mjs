// The projects view and the hub against their own service: a project with a sub-project and a
// folder link made from the view; tasks created, dragged between columns and edited, the same
// tasks in the table and the timeline; a share link created for a file and its public page
// (inline, as a download, the download cap and the expiry); a file's Git history shown and an
// older version restored byte for byte, a binary file too. The boards are photographed in both
// themes. Run with `--only projects`.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { sidewaysProblems } from "./layout-check.mjs";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };
const kPhone = { width: 390, height: 844 };
// The page of a link that is gone, as a browser asking for Hungarian gets it.
const kLinkGoneHungarian = '<html lang="hu">';
const kLinkGoneHungarianText = "<h2>A megosztási hivatkozás lejárt, visszavonásra került vagy nem található.</h2>";

export function registerProjectsTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "projects";

  async function ownService() {
    const service = await startService(serviceBinary, dist);
    return addApiCalls(service);
  }

  async function openView(browser, service, id, testId, viewport = kDesktop) {
    const opened = await openPage(browser, viewport, [acceptedTerms]);
    opened.page.on("dialog", (dialog) => void dialog.accept());
    await opened.page.goto(`${service.baseUrl}/?app=${id}&token=${service.token}`);
    await opened.page.getByTestId(testId).waitFor({ timeout: 15_000 });
    return opened;
  }

  const texts = (page, selector) =>
    page.$$eval(selector, (nodes) => nodes.map((node) => node.getAttribute("data-title")).sort());

  test(
    "projects: a board saved without a column in one window does not move back a task another window moved meanwhile",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const project = (await service.call("POST", "/api/projects", { name: "Two windows" })).json;
        const task = (
          await service.call("POST", `/api/projects/${project.id}/tasks`, { title: "In review", status: "review" })
        ).json;
        const first = await openView(browser, service, "haldervinor", "haldervinor-view");
        const second = await first.context.newPage();
        second.on("dialog", (dialog) => void dialog.accept());
        await second.goto(`${service.baseUrl}/?app=haldervinor&token=${service.token}`);
        for (const page of [first.page, second]) {
          await page.getByTestId("pj-tab-tasks").click();
          await page.locator("[data-testid=pj-card][data-title='In review']").waitFor();
        }
        // The first window moves the task to a column the second one keeps.
        await first.page
          .locator("[data-testid=pj-card][data-title='In review'] select[aria-label='Move']")
          .selectOption("done");
        // The move is stored once the card shows in its new column (the answer replaces the task).
        await first.page
          .locator("[data-testid=pj-column][data-column=done] [data-testid=pj-card][data-title='In review']")
          .waitFor();
        const moved = async () =>
          (await service.call("GET", "/api/projects")).json[0].tasks.find((t) => t.id === task.id).status;
        check((await moved()) === "done", `the move was not stored: ${await moved()}`);
        // The second window still shows it in review, and saves its board without that column.
        await second.getByTestId("pj-board-edit").click();
        const rows = second.locator("[data-testid=pj-board-column]");
        await rows.nth(2).locator("[aria-label='Delete column']").click();
        await second.getByTestId("pj-board-save").click();
        await until(
          second,
          (wanted) => document.body.textContent.includes(wanted),
          "This record was changed in another window since you opened it.",
          "the move from the older copy was not refused with the reason",
        );
        check((await moved()) === "done", `the other window's move was undone: ${await moved()}`);
        const columns = (await service.call("GET", "/api/projects")).json[0].boards[0].columns.map((c) => c.id);
        check(columns.includes("review"), `the board was saved after a refused move: ${columns.join(", ")}`);
        check(first.problems.length === 0, first.problems.join("\n"));
        await first.context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "projects: a project with a sub-project and a folder link; tasks created, dragged, edited and shown in every view",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service, "haldervinor", "haldervinor-view");
        await page.getByTestId("pj-new-project").click();
        await page.getByTestId("pj-project-name").fill("Website relaunch");
        await page.getByTestId("pj-project-create").click();
        await page.locator("[data-testid=pj-tree-row][data-name='Website relaunch']").waitFor();

        // A sub-project from the row's button.
        await page
          .locator("[data-testid=pj-tree-row][data-name='Website relaunch'] [data-testid=pj-add-subproject]")
          .click();
        await page.getByTestId("pj-project-name").fill("Blog");
        await page.getByTestId("pj-project-create").click();
        await page.locator("[data-testid=pj-tree-row][data-name='Blog'][data-depth='1']").waitFor();
        await until(
          page,
          () => document.querySelector("[data-testid=pj-path]")?.textContent?.includes("Website relaunch / Blog"),
          null,
          "the path does not lead from the parent to the sub-project",
        );

        // Back to the parent: a folder link.
        await page.locator("[data-testid=pj-tree-row][data-name='Website relaunch'] .pj-tree-main").click();
        await page.getByTestId("pj-tab-folders").click();
        const folder = join(service.home, "site");
        mkdirSync(folder, { recursive: true });
        await page.getByTestId("pj-folder-uri").fill(`local://${folder}`);
        await page.getByTestId("pj-folder-add").click();
        await page.locator(`[data-testid=pj-folder][data-uri='local://${folder}']`).waitFor();
        await page.getByTestId("pj-tab-subprojects").click();
        await page.locator("[data-testid=pj-subproject][data-name='Blog']").waitFor();

        // Tasks by quick add.
        await page.getByTestId("pj-tab-tasks").click();
        for (const title of ["Design mock-ups", "Write copy", "Set up hosting"]) {
          await page.getByTestId("pj-quick-title").fill(title);
          await page.getByTestId("pj-quick-add").click();
          await page.locator(`[data-testid=pj-card][data-title='${title}']`).waitFor();
        }
        // Drag one card from "To Do" to "In Progress", then another to "Done".
        await page.dragAndDrop(
          "[data-testid=pj-card][data-title='Design mock-ups']",
          "[data-testid=pj-column][data-column=in_progress]",
        );
        await page
          .locator(
            "[data-testid=pj-column][data-column=in_progress] [data-testid=pj-card][data-title='Design mock-ups']",
          )
          .waitFor();
        await page.dragAndDrop(
          "[data-testid=pj-card][data-title='Set up hosting']",
          "[data-testid=pj-column][data-column=done]",
        );
        await page
          .locator("[data-testid=pj-column][data-column=done] [data-testid=pj-card][data-title='Set up hosting']")
          .waitFor();

        // Edit in the dialogue: title, assignee, due date, a checklist item.
        await page.locator("[data-testid=pj-card][data-title='Write copy']").click();
        await page.getByTestId("pj-task-dialog").waitFor();
        await page.getByTestId("pj-task-title").fill("Write landing copy");
        await page.getByTestId("pj-task-assignee").fill("Anna");
        await page.getByTestId("pj-task-due").fill("2027-03-01");
        await page.getByTestId("pj-check-new").fill("Headline");
        await page.getByTestId("pj-check-new").press("Enter");
        // The description in Markdown, shown rendered in the preview and editable again.
        await page.getByTestId("pj-task-description").fill("Tone: **friendly**\n\n- short lines");
        await page.getByTestId("pj-task-description-mode").click();
        await page.locator("[data-testid=pj-task-description-preview] strong", { hasText: "friendly" }).waitFor();
        await page.locator("[data-testid=pj-task-description-preview] li", { hasText: "short lines" }).waitFor();
        await page.getByTestId("pj-task-description-mode").click();
        await page.getByTestId("pj-task-description").waitFor();
        // The project's folder link is a quick choice for the linked folder and for an attachment.
        await page.locator(`[data-testid=pj-folder-choice][data-uri='local://${folder}']`).click();
        check(
          (await page.getByTestId("pj-task-folder").inputValue()) === `local://${folder}`,
          "the folder quick choice did not fill the linked folder",
        );
        await page.locator(`[data-testid=pj-attach-choice][data-uri='local://${folder}']`).click();
        await page.getByTestId("pj-attach-add").click();
        await page.getByTestId("pj-task-save").click();
        await page.getByTestId("pj-task-dialog").waitFor({ state: "detached" });
        await page.locator("[data-testid=pj-card][data-title='Write landing copy']").waitFor();

        // The service holds what the view shows.
        const stored = (await service.call("GET", "/api/projects")).json.find((p) => p.name === "Website relaunch");
        const byTitle = Object.fromEntries(stored.tasks.map((t) => [t.title, t]));
        check(byTitle["Design mock-ups"]?.status === "in_progress", `stored tasks: ${JSON.stringify(stored.tasks)}`);
        check(byTitle["Set up hosting"]?.status === "done", "the second drag was not stored");
        check(
          byTitle["Write landing copy"]?.assignee === "Anna" &&
            byTitle["Write landing copy"]?.due_date === "2027-03-01" &&
            byTitle["Write landing copy"]?.checklist?.[0]?.text === "Headline",
          "the dialogue's edit was not stored",
        );
        check(
          byTitle["Write landing copy"]?.description === "Tone: **friendly**\n\n- short lines" &&
            byTitle["Write landing copy"]?.folder_uri === `local://${folder}` &&
            byTitle["Write landing copy"]?.attachments?.[0]?.name === "site" &&
            byTitle["Write landing copy"]?.attachments?.[0]?.uri === `local://${folder}` &&
            byTitle["Write landing copy"]?.attachments?.[0]?.kind === "varmello",
          `the description, folder or attachment was not stored: ${JSON.stringify(byTitle["Write landing copy"])}`,
        );
        check(stored.folders.length === 1, "the folder link was not stored");

        // The same tasks in the table and the timeline; the dated task first on the timeline.
        const kanban = await texts(page, "[data-testid=pj-card]");
        await page.getByTestId("pj-view-table").click();
        await page.getByTestId("pj-table").waitFor();
        const table = await texts(page, "[data-testid=pj-table-row]");
        await page.getByTestId("pj-view-timeline").click();
        await page.getByTestId("pj-timeline").waitFor();
        const timeline = await texts(page, "[data-testid=pj-timeline-row]");
        check(JSON.stringify(kanban) === JSON.stringify(table), `table ${table} differs from the board ${kanban}`);
        check(
          JSON.stringify(kanban) === JSON.stringify(timeline),
          `timeline ${timeline} differs from the board ${kanban}`,
        );
        const firstOnTimeline = await page.locator("[data-testid=pj-timeline-row]").first().getAttribute("data-title");
        check(firstOnTimeline === "Write landing copy", `the timeline starts with ${firstOnTimeline}`);
        // A status change from the table moves the task on the board.
        await page.getByTestId("pj-view-table").click();
        await page
          .locator("[data-testid=pj-table-row][data-title='Write landing copy'] [data-testid=pj-table-status]")
          .selectOption("review");
        await page.getByTestId("pj-view-kanban").click();
        await page
          .locator("[data-testid=pj-column][data-column=review] [data-testid=pj-card][data-title='Write landing copy']")
          .waitFor();
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        // The boards in both themes.
        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          for (const [label, viewport] of [
            ["desktop", kDesktop],
            ["phone", kPhone],
          ]) {
            const shot = await openView(browser, service, "haldervinor", "haldervinor-view", viewport);
            await until(
              shot.page,
              (t) => document.documentElement.dataset.theme === t,
              theme,
              `the ${theme} theme did not apply`,
            );
            if (label === "phone")
              await shot.page.locator("[data-testid=pj-tree-row][data-name='Website relaunch'] .pj-tree-main").click();
            else
              await shot.page.locator("[data-testid=pj-tree-row][data-name='Website relaunch'] .pj-tree-main").click();
            await shot.page.getByTestId("pj-kanban").waitFor();
            await shot.page.screenshot({
              path: join(artifacts, `projects-board-${theme}-${label}.png`),
              fullPage: label === "phone",
            });
            await shot.context.close();
          }
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "projects: a long unbroken project name, task title, description and assignee wrap inside the view",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const long = "z".repeat(10_000);
        const project = (await service.call("POST", "/api/projects", { name: `L${long}` })).json;
        await service.call("POST", `/api/projects/${project.id}/tasks`, {
          title: long,
          description: long,
          assignee: `A${long}`,
          board_id: "default",
          status: "todo",
        });
        const { context, page, problems } = await openView(browser, service, "haldervinor", "haldervinor-view");
        await page.locator("[data-testid=pj-tree-row] .pj-tree-main").first().click();
        await page.getByTestId("pj-kanban").waitFor();
        for (const [view, list] of [
          ["Kanban", "pj-kanban"],
          ["List", "pj-list"],
          ["Table", "pj-table"],
          ["Timeline", "pj-timeline"],
        ]) {
          await page.locator("button", { hasText: view }).first().click();
          await page.getByTestId(list).waitFor();
          // The main pane scrolls sideways, so what a long text pushes out is found box by box:
          // no card, row, heading or filter bar is wider than itself.
          const wider = await page.evaluate(() =>
            [
              ...document.querySelectorAll(
                "[data-testid=pj-tree-row], [data-testid=pj-path], [data-testid=pj-card], .pj-filters, .pj-quick, [data-testid=pj-list-row], [data-testid=pj-timeline-row]",
              ),
            ]
              .filter((box) => box.scrollWidth > box.clientWidth + 1)
              .map((box) => `${box.dataset.testid ?? box.className} ${box.scrollWidth} > ${box.clientWidth}`),
          );
          const past = await sidewaysProblems(page, "[data-testid=haldervinor-view]");
          check(
            wider.length === 0 && past.length === 0,
            `the ${view} view is pushed past its edge:\n${[...wider, ...past].join("\n")}`,
          );
        }
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "projects: the Hungarian board names priorities, statuses and folder kinds; a blank project name is never sent; a refused task save says why",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "hu", theme: "light" });
        const project = (await service.call("POST", "/api/projects", { name: "Weboldal" })).json;
        await service.call("POST", `/api/projects/${project.id}/tasks`, { title: "Sürgős hiba", priority: "urgent" });
        await service.call("POST", `/api/projects/${project.id}/folders`, {
          label: "Kód",
          uri: "local:///srv",
          kind: "local",
        });
        const { context, page, problems } = await openView(browser, service, "haldervinor", "haldervinor-view");
        const card = page.locator("[data-testid=pj-card][data-title='Sürgős hiba']");
        await card.waitFor();
        const priority = await card.locator(".pj-priority").innerText();
        check(priority === "Sürgős", `the card's priority reads ${priority}`);
        const header = await page
          .locator("[data-testid=pj-detail] header select")
          .evaluate((select) => [...select.options].map((option) => option.textContent));
        check(header.join(",") === "Aktív,Szüneteltetve,Archivált", `the status choices read ${header}`);
        await page.getByTestId("pj-tab-folders").click();
        const kind = await page.locator("[data-testid=pj-folder] .fc-badge").innerText();
        check(kind === "Helyi", `the folder kind reads ${kind}`);

        // The datasheet: a blank name cannot be saved; a real change is.
        await page.getByTestId("pj-tab-overview").click();
        await page.getByTestId("pj-datasheet-name").fill("  ");
        check(await page.getByTestId("pj-datasheet-save").isDisabled(), "a blank project name can be saved");
        await page.getByTestId("pj-datasheet-name").fill("Weboldal 2");
        await page.getByTestId("pj-datasheet-save").click();
        await until(page, () => document.querySelector("[data-testid=pj-datasheet-save]")?.disabled, null, "not saved");
        const stored = (await service.call("GET", "/api/projects")).json[0];
        check(stored.name === "Weboldal 2", `the service holds the name ${stored.name}`);

        // A task saved after it was deleted elsewhere: the dialogue stays open and says why.
        await page.getByTestId("pj-tab-tasks").click();
        await card.click();
        await page.getByTestId("pj-task-dialog").waitFor();
        const task = stored.tasks.find((t) => t.title === "Sürgős hiba");
        await service.call("DELETE", `/api/projects/${project.id}/tasks/${task.id}`);
        await page.getByTestId("pj-task-title").fill("Sürgős hiba javítva");
        await page.getByTestId("pj-task-save").click();
        await until(
          page,
          () => [...document.querySelectorAll("[data-testid=toast]")].some((t) => t.textContent.includes("not found")),
          null,
          "the refused save said nothing",
        );
        check(await page.getByTestId("pj-task-dialog").isVisible(), "the refused save closed the dialogue");
        // (the refused save is the only failed request of the page)
        check(
          problems.filter((p) => !p.includes("the server responded with a status of 400")).length === 0,
          problems.join("\n"),
        );
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "projects: a share link from the hub serves its file inline and as a download; the cap and the expiry answer the Hungarian page",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const file = join(service.home, "report.txt");
        writeFileSync(file, "quarterly numbers\n");
        const { context, page, problems } = await openView(browser, service, "hub", "hub-view");
        await page.getByTestId("hub-share-uri").fill(`local://${file}`);
        await page.getByTestId("hub-share-cap").fill("3");
        await page.getByTestId("hub-share-create").click();
        const row = page.locator("[data-testid=hub-share]").first();
        await row.waitFor();
        const slug = await row.getAttribute("data-slug");
        const local = await row.getByTestId("hub-share-local").getAttribute("href");
        check(local === `${service.baseUrl}/s/${slug}`, `the local link is ${local}`);

        // No token: the public page.
        const download = await fetch(`${service.baseUrl}/s/${slug}`);
        check(download.status === 200 && (await download.text()) === "quarterly numbers\n", "the download failed");
        check(
          download.headers.get("content-disposition") === 'attachment; filename="report.txt"',
          `disposition ${download.headers.get("content-disposition")}`,
        );
        check(download.headers.get("x-content-type-options") === "nosniff", "no nosniff header");
        check((download.headers.get("content-security-policy") ?? "").includes("sandbox"), "no sandboxing policy");
        // Inline, in the browser.
        const viewer = await context.newPage();
        await viewer.goto(`${service.baseUrl}/s/${slug}?inline=true`);
        check(
          (await viewer.textContent("body")).includes("quarterly numbers"),
          "the inline page does not show the file",
        );
        // The third download is the last one the cap allows.
        check((await fetch(`${service.baseUrl}/s/${slug}`)).status === 200, "the third download was refused");
        const refused = await fetch(`${service.baseUrl}/s/${slug}`, { headers: { "accept-language": "hu-HU,hu" } });
        const refusedPage = await refused.text();
        check(
          refused.status === 404 &&
            refusedPage.includes(kLinkGoneHungarian) &&
            refusedPage.includes(kLinkGoneHungarianText),
          "the capped link still serves",
        );
        await viewer.setExtraHTTPHeaders({ "accept-language": "hu-HU,hu;q=0.9" });
        await viewer.goto(`${service.baseUrl}/s/${slug}`);
        check(
          (await viewer.textContent("h2")).startsWith("A megosztási hivatkozás lejárt"),
          "the browser does not show the Hungarian page",
        );
        await viewer.screenshot({ path: join(artifacts, "share-link-gone.png") });
        await page.reload();
        await until(
          page,
          () => document.querySelector("[data-testid=hub-share-downloads]")?.textContent?.includes("3/3"),
          null,
          "the hub does not show 3/3 downloads",
        );

        // An expired link: its expiry moved into the past in the vault database.
        const second = (await service.call("POST", "/api/shares", { target_uri: file, expires_in_hours: 1 })).json;
        check((await fetch(`${service.baseUrl}/s/${second.slug}`)).status === 200, "the fresh link does not serve");
        execFileSync("sqlite3", [
          join(service.configDir, "vault", "catalog.db"),
          `UPDATE share_links SET expires_at_ms = 1 WHERE id = '${second.id}'`,
        ]);
        const expired = await fetch(`${service.baseUrl}/s/${second.slug}`, { headers: { "accept-language": "de" } });
        check(
          expired.status === 404 &&
            (await expired.text()).includes(
              "<h2>Dieser Freigabelink ist abgelaufen, wurde widerrufen oder existiert nicht.</h2>",
            ),
          "the expired link still serves",
        );

        // Revoking from the hub.
        await page.locator("[data-testid=hub-share-revoke]").first().click();
        await page.locator("[data-testid=hub-share][data-revoked=true]").first().waitFor();
        await page.screenshot({ path: join(artifacts, "hub-shares.png") });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "projects: a file's Git history in the hub; an older version restored byte for byte, a binary file too",
    async ({ browser }) => {
      const service = await ownService();
      try {
        const repo = join(service.home, "repo");
        mkdirSync(repo, { recursive: true });
        const git = (...args) => execFileSync("git", args, { cwd: repo });
        git("init", "-q");
        git("config", "user.name", "E2E");
        git("config", "user.email", "e2e@example.com");
        const text = "első változat\r\nsor két\n";
        const binary = Buffer.from(Array.from({ length: 1024 }, (_, i) => (i * 37) % 256));
        writeFileSync(join(repo, "notes.txt"), text);
        writeFileSync(join(repo, "image.bin"), binary);
        git("add", ".");
        git("commit", "-q", "-m", "first");
        writeFileSync(join(repo, "notes.txt"), "second\n");
        writeFileSync(join(repo, "image.bin"), "not binary");
        git("commit", "-q", "-am", "second");

        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service, "hub", "hub-view");
        await page.getByTestId("hub-tab-cloud").click();
        for (const [name, original] of [
          ["notes.txt", Buffer.from(text)],
          ["image.bin", binary],
        ]) {
          await page.getByTestId("hub-git-uri").fill(`local://${join(repo, name)}`);
          await page.getByTestId("hub-git-log").click();
          await until(
            page,
            () => document.querySelectorAll("[data-testid=hub-git-commit]").length === 2,
            null,
            `the history of ${name} does not show two commits`,
          );
          const oldest = page.locator("[data-testid=hub-git-commit]").nth(1);
          if (name === "notes.txt") {
            await oldest.getByTestId("hub-git-show").click();
            await until(
              page,
              () => document.querySelector("[data-testid=hub-git-content]")?.textContent?.includes("első változat"),
              null,
              "the old version is not shown",
            );
          }
          await oldest.getByTestId("hub-git-restore").click();
          const deadline = Date.now() + 10_000;
          while (!readFileSync(join(repo, name)).equals(original) && Date.now() < deadline) {
            await new Promise((ok) => setTimeout(ok, 50));
          }
          check(readFileSync(join(repo, name)).equals(original), `${name} was not restored byte for byte`);
        }
        // The security check of the same location.
        await page.getByTestId("hub-scan").click();
        await until(
          page,
          () => document.querySelector("[data-testid=hub-scan-result]")?.textContent?.includes("image.bin — WARNING"),
          null,
          "the security check does not show its verdict",
        );
        await page.screenshot({ path: join(artifacts, "hub-git-history.png") });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "projects: the hub's quick contacts add, filter by role and delete manual contacts",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service, "hub", "hub-view");
        await page.getByTestId("hub-tab-benthalursia").click();
        const add = async (name, email, role) => {
          await page.getByTestId("hub-contact-name").fill(name);
          await page.getByTestId("hub-contact-email").fill(email);
          await page.getByTestId("hub-contact-role").selectOption(role);
          await page.getByTestId("hub-contact-create").click();
          await page.locator("[data-testid=hub-contact]", { hasText: name }).waitFor();
        };
        await add("Cecil Client", " cecil@example.hu ", "client");
        await add("Sara Supplier", "sara@example.hu", "supplier");
        const stored = (await service.call("GET", "/api/contacts")).json;
        const cecil = stored.find((row) => row.name === "Cecil Client");
        check(cecil?.email === "cecil@example.hu" && cecil.role_tag === "client", `stored ${JSON.stringify(cecil)}`);
        await page.getByTestId("hub-contact-filter-client").click();
        await until(
          page,
          () =>
            (() => {
              const rows = [...document.querySelectorAll("[data-testid=hub-contact]")];
              return rows.length === 1 && rows[0].textContent.includes("Cecil Client");
            })(),
          null,
          "the client chip does not show Cecil alone",
        );
        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openView(browser, service, "hub", "hub-view");
          await shot.page.getByTestId("hub-tab-benthalursia").click();
          await shot.page.locator("[data-testid=hub-contact]").first().waitFor();
          await shot.page.screenshot({ path: join(artifacts, `hub-contacts-${theme}.png`) });
          await shot.context.close();
        }
        await page.getByTestId("hub-contact-delete").click();
        await page.locator("[data-testid=hub-contact]").waitFor({ state: "detached" });
        const left = (await service.call("GET", "/api/contacts")).json.map((row) => row.name);
        check(!left.includes("Cecil Client") && left.includes("Sara Supplier"), `left: ${left.join()}`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "projects: a board from a department preset; the approvals card; the agents tab dispatches and ingests; a task's sub-note and hand-over to an agent; a sub-project from a preset chip; a news article handed over from the hub",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        // An agent whose model server is absent (the dispatch records the session and says so)
        // and one pending approval of it.
        const agent = (
          await service.call("POST", "/api/agents", { name: "Planner", provider: "ollama", model: "none" })
        ).json;
        const approval = (
          await service.call("POST", "/api/agents/governance/approvals", {
            agent_id: agent.id,
            agent_name: "Planner",
            tool: "fs.write",
            summary: "Write the release notes",
            target_uri: "local:///tmp/notes.md",
          })
        ).json.approval;
        const { context, page, problems } = await openView(browser, service, "haldervinor", "haldervinor-view");
        const toastSays = (text, message) =>
          until(page, (wanted) => document.body.textContent.includes(wanted), text, message);
        const stored = async (name) => (await service.call("GET", "/api/projects")).json.find((p) => p.name === name);

        // A department preset colours the project and gives it the template's board.
        await page.getByTestId("pj-new-project").click();
        await page.getByTestId("pj-project-department").selectOption("sales");
        check(
          (await page.getByTestId("pj-project-name").inputValue()) === "Sales Subproject",
          "the preset did not fill the empty name",
        );
        await page.getByTestId("pj-project-name").fill("Pipeline");
        await page.getByTestId("pj-project-create").click();
        await toastSays("Project created: Pipeline", "the new project was not reported");
        await page.locator("[data-testid=pj-board-tab]", { hasText: "Sales Pipeline" }).waitFor();
        const columns = await page.$$eval("[data-testid=pj-column] header strong", (nodes) =>
          nodes.map((n) => n.textContent),
        );
        check(
          columns.join() === "Lead,Contacted,Proposal Sent,Negotiation,Closed Won",
          `the board's columns are ${columns}`,
        );
        let project = await stored("Pipeline");
        check(
          project.department === "sales" &&
            project.color === "#0891b2" &&
            project.boards.length === 1 &&
            project.boards[0].id === "default" &&
            project.boards[0].columns.every((c) => c.id !== "todo" && c.id.startsWith("col_")),
          `the project was stored as ${JSON.stringify(project)}`,
        );
        await page
          .locator("[data-testid=pj-tree-row][data-name='Pipeline'] [data-testid=pj-tree-department]")
          .waitFor();

        // The pending approval stands above the tabs; approving it removes it.
        await page.locator(`[data-testid=pj-approval][data-id='${approval.id}']`).waitFor();
        check(
          (await page.getByTestId("pj-approvals").innerText()).includes("Write the release notes"),
          "the approval's summary is not shown",
        );
        await page.getByTestId("pj-approval-approve").click();
        await toastSays("Agent request approved.", "the approval was not reported");
        await page.getByTestId("pj-approvals").waitFor({ state: "detached" });
        const governance = (await service.call("GET", "/api/agents/governance")).json;
        check(
          governance.approvals.find((a) => a.id === approval.id)?.status === "approved",
          "the approval was not decided",
        );

        // The agents tab: a dispatched session, whose answer text becomes tasks.
        await page.getByTestId("pj-tab-agents").click();
        check((await page.getByTestId("pj-dispatch-agent").inputValue()) === agent.id, "the agent is not preselected");
        check(await page.getByTestId("pj-dispatch-live").isChecked(), "the live run is off by default");
        check(await page.getByTestId("pj-dispatch").isDisabled(), "a session can be dispatched without a prompt");
        await page.getByTestId("pj-dispatch-prompt").fill("Plan the launch");
        await page.getByTestId("pj-dispatch").click();
        await toastSays("Agent session dispatched & recorded in Murrowen!", "the dispatch was not reported");
        const session = page.locator("[data-testid=pj-session][data-title='Pipeline · Agent task']");
        await session.waitFor();
        await session.getByTestId("pj-session-text").fill("- Call the lead\n- Send the proposal");
        await session.getByTestId("pj-session-ingest").click();
        await toastSays("Ingested 2 tasks!", "the ingest was not reported");
        await until(
          page,
          () =>
            document
              .querySelector("[data-testid=pj-session] [data-testid=pj-session-ingested]")
              ?.textContent.endsWith("2"),
          null,
          "the session does not count its ingested tasks",
        );
        project = await stored("Pipeline");
        check(
          ["Call the lead", "Send the proposal"].every((t) => project.tasks.some((task) => task.title === t)),
          `the ingested tasks are missing: ${project.tasks.map((t) => t.title)}`,
        );

        // A task's sub-note, then the task handed over to the agent.
        await page.getByTestId("pj-tab-tasks").click();
        await page.locator("[data-testid=pj-card][data-title='Call the lead']").click();
        await page.getByTestId("pj-subnote-title").fill("Call script");
        await page.getByTestId("pj-subnote-body").fill("Ask about the budget.");
        await page.getByTestId("pj-subnote-add").click();
        await toastSays("Sub-note added to task.", "the sub-note was not reported");
        await page.locator("[data-testid=pj-subnote][data-title='Call script']").waitFor();
        const task = project.tasks.find((t) => t.title === "Call the lead");
        const notes = (await service.call("GET", "/api/notes")).json;
        check(
          notes.some(
            (n) => n.title === "Call script" && n.linked_task_id === task.id && n.linked_project_id === project.id,
          ),
          `the sub-note was not linked: ${JSON.stringify(notes)}`,
        );
        check((await page.getByTestId("pj-task-agent-choice").inputValue()) === agent.id, "no agent preselected");
        await page.getByTestId("pj-task-agent-send").click();
        await toastSays("Dispatched!", "the hand-over was not reported");
        await page.getByTestId("pj-task-dialog").waitFor({ state: "detached" });
        await page.locator("[data-testid=pj-session][data-title='Task: Call the lead']").waitFor();
        check(
          (await page.getByTestId("pj-tab-agents").getAttribute("aria-selected")) === "true",
          "the view did not move to the agents tab",
        );
        const sessions = (await service.call("GET", `/api/agent-sessions?project_id=${project.id}`)).json;
        const handed = sessions.find((s) => s.title === "Task: Call the lead");
        check(
          handed?.task_id === task.id && handed.prompt === "Call the lead\n\n\n\nFolder: none",
          `the hand-over was stored as ${JSON.stringify(handed)}`,
        );

        // A sub-project from a preset chip: the parent's name and the preset's label, its board.
        await page.getByTestId("pj-tab-subprojects").click();
        await page.locator("[data-testid=pj-preset-chip][data-preset=marketing]").click();
        check(
          (await page.getByTestId("pj-subproject-name").inputValue()) === "Pipeline · Marketing",
          "the chip did not name the sub-project",
        );
        await page.getByTestId("pj-subproject-create").click();
        await toastSays("Subproject created: Pipeline · Marketing", "the sub-project was not reported");
        const child = await stored("Pipeline · Marketing");
        check(
          child.parent_id === project.id &&
            child.department === "marketing" &&
            child.boards[0]?.columns.map((c) => c.name).join() ===
              "Brief / Ideas,Creative & Copy,Scheduled,Live,Reported",
          `the sub-project was stored as ${JSON.stringify(child)}`,
        );
        await page.locator("[data-testid=pj-tree-row][data-name='Pipeline · Marketing'][data-depth='1']").waitFor();

        // The narrow layout keeps the board bar, the filters and the quick-add extras behind "more";
        // the due date is a chip there.
        const phone = await openView(browser, service, "haldervinor", "haldervinor-view", kPhone);
        await phone.page.locator("[data-testid=pj-tree-row][data-name='Pipeline'] .pj-tree-main").click();
        await phone.page.getByTestId("pj-quick-due-chip").waitFor();
        check(!(await phone.page.getByTestId("pj-boardbar").isVisible()), "the narrow layout shows the board bar");
        check(
          !(await phone.page.getByTestId("pj-task-new").isVisible()),
          "the narrow layout shows the quick-add extras",
        );
        await phone.page.getByTestId("pj-more").click();
        await phone.page.getByTestId("pj-boardbar").waitFor();
        await phone.page.getByTestId("pj-task-new").waitFor();
        // The task dialogue's rows of several boxes share the narrow width: the attachment's
        // location is wide enough to type in beside its name.
        await phone.page.getByTestId("pj-task-new").click();
        const location = await phone.page.getByTestId("pj-attach-uri").boundingBox();
        check(location.width >= 100, `the attachment's location box is ${location.width} px wide`);
        await phone.page.keyboard.press("Escape");
        await phone.page.getByTestId("pj-task-dialog").waitFor({ state: "detached" });
        check(phone.problems.length === 0, phone.problems.join("\n"));
        await phone.context.close();

        // A news article of the hub handed to the projects module becomes a task with its address.
        await page.goto(`${service.baseUrl}/?app=hub&token=${service.token}`);
        await page.getByTestId("hub-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("hub-tab-quorvanel").click();
        const article = page.getByTestId("hub-article").first();
        await article.waitFor({ timeout: 20_000 });
        const title = await article.getAttribute("data-title");
        await article.getByTestId("hub-article-to-project").click();
        await page.getByTestId("pj-pending-attachment").waitFor({ timeout: 15_000 });
        await page.locator(`[data-testid=pj-tree-row][data-name='Pipeline'] .pj-tree-main`).click();
        await page.getByTestId("pj-pending-task").click();
        await page.getByTestId("pj-pending-attachment").waitFor({ state: "detached" });
        await toastSays("Task created with attachment.", "the handed-over article was not reported");
        const fromNews = (await stored("Pipeline")).tasks.find((t) => t.title === title);
        check(
          fromNews?.description.startsWith("Brellowick cikk: https://") &&
            fromNews.attachments[0]?.uri.startsWith("https://") &&
            fromNews.source_ref === "varmello",
          `the article's task is ${JSON.stringify(fromNews)}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "projects: the texts of the projects, notes and hub views read in Hungarian and in English",
    async ({ browser }) => {
      const service = await ownService();
      try {
        const project = (await service.call("POST", "/api/projects", { name: "Nyelvek" })).json;
        await service.call("POST", "/api/agents/governance/approvals", {
          agent_id: "a",
          agent_name: "Helper",
          tool: "fs.read",
          summary: "Read",
          target_uri: "local:///tmp",
        });
        await service.call("POST", "/api/notes", { title: "Jegyzet A", body: "", linked_project_id: project.id });
        const views = [
          [
            "haldervinor",
            "haldervinor-view",
            [
              ["Agentek", "Agents"],
              ["Jóváhagyásra váró agent kérelmek", "Agent requests awaiting approval"],
              ["Alprojektek", "Sub-projects"],
            ],
          ],
          [
            "wendolary",
            "wendolary-view",
            [
              [
                "Lépj be Quendrial ID-val a jegyzeteid gépek és telefon közötti szinkronizálásához.",
                "Sign in with Quendrial ID to sync notes across desktop and mobile.",
              ],
              ["FELADAT", "TASK"],
            ],
          ],
          ["hub", "hub-view", [["Zozuz és biztonság", "Zozuz & security"]]],
        ];
        for (const [language, index] of [
          ["hu", 0],
          ["en", 1],
        ]) {
          await setLook(service, { language, theme: "light" });
          for (const [id, testId, texts] of views) {
            const { context, page, problems } = await openView(browser, service, id, testId);
            for (const pair of texts) {
              await until(
                page,
                (text) => document.body.innerText.includes(text),
                pair[index],
                `${id} in ${language} lacks "${pair[index]}"`,
              );
            }
            if (id === "wendolary") {
              await page.locator("[data-testid=nt-card] .nt-card-head strong").first().click();
              await until(
                page,
                (text) => document.querySelector("[data-testid=nt-save-state]")?.textContent === text,
                ["Automatikus mentés aktív", "Autosave on"][index],
                `the editor's status is not in ${language}`,
              );
              await page.getByTestId("nt-mode-preview").click();
              await until(
                page,
                (text) => document.querySelector("[data-testid=nt-preview]")?.textContent.includes(text),
                ["Még nincs leírt szöveg", "Empty note"][index],
                `the empty preview is not in ${language}`,
              );
            }
            check(problems.length === 0, problems.join("\n"));
            await context.close();
          }
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
