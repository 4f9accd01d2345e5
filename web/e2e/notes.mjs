// The notes board and the clipboard history against their own service: a note made with a
// checklist and an attachment survives a reload; two windows of the board see each other's
// edits; promotion makes a task with sub-tasks in the project. The clipboard view lists the
// history, takes a new item, pins it, and its compact form copies with Enter's list. Both views
// are photographed in both themes. Run with `--only notes`.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { sidewaysProblems } from "./layout-check.mjs";
import { acceptedTerms, addApiCalls, poll, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };
const kPhone = { width: 390, height: 844 };

export function registerNotesTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "notes";

  async function ownService() {
    const service = await startService(serviceBinary, dist);
    return addApiCalls(service);
  }

  async function openIn(page, service, id, testId) {
    await page.goto(`${service.baseUrl}/?app=${id}&token=${service.token}`);
    await page.getByTestId(testId).waitFor({ timeout: 15_000 });
  }

  async function openView(browser, service, id, testId, viewport = kDesktop) {
    const opened = await openPage(browser, viewport, [acceptedTerms]);
    opened.page.on("dialog", (dialog) => void dialog.accept());
    await openIn(opened.page, service, id, testId);
    return opened;
  }

  const card = (page, title) => page.locator(`[data-testid=nt-card][data-title='${title}']`);
  const saved = (page) =>
    until(
      page,
      () => document.querySelector("[data-testid=nt-save-state]")?.textContent === "Saved automatically",
      null,
      "the note was not saved",
    );

  test(
    "notes: a note with a checklist and an attachment survives a reload, two windows share edits, promotion makes a task with sub-tasks",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const project = (await service.call("POST", "/api/projects", { name: "Launch" })).json;
        const { context, page, problems } = await openView(browser, service, "wendolary", "wendolary-view");

        await page.getByTestId("nt-new-title").fill("Release plan");
        await page.getByTestId("nt-new-body").fill("# Steps\nShip **carefully**.");
        await page.getByTestId("nt-create").click();
        await card(page, "Release plan").waitFor();
        // The card shows the body's Markdown rendered, not its marks.
        await card(page, "Release plan")
          .locator("[data-testid=nt-card-body] strong", { hasText: "carefully" })
          .waitFor();
        // The card's colour tray stays inside the board: every swatch and the clear button can be
        // pressed where it is drawn (a tray wider than the card ran past the board's left edge).
        await card(page, "Release plan").getByTestId("nt-card-color").click();
        const covered = await page.evaluate(() =>
          [...document.querySelectorAll("[data-testid=nt-color-tray] button, [data-testid=nt-color-tray] input")]
            .filter((button) => {
              const box = button.getBoundingClientRect();
              return document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2) !== button;
            })
            .map((button) => button.getAttribute("aria-label") || button.textContent),
        );
        check(covered.length === 0, `colour tray buttons that cannot be pressed: ${covered.join(", ")}`);
        await page.keyboard.press("Escape");
        await page.getByTestId("nt-color-tray").waitFor({ state: "detached" });
        await card(page, "Release plan").locator(".nt-card-head strong").click();
        await page.getByTestId("nt-editor").waitFor();
        for (const item of ["Write notes", "Tag build"]) {
          await page.getByTestId("nt-check-new").fill(item);
          await page.getByTestId("nt-check-new").press("Enter");
        }
        await page.locator("[data-testid=nt-check-item][data-text='Write notes'] input[type=checkbox]").check();
        await page.getByTestId("nt-advanced").click();
        await page.getByTestId("nt-attach-name").fill("changelog");
        await page.getByTestId("nt-attach-uri").fill("local:///srv/changelog.md");
        await page.getByTestId("nt-attach-add").click();
        await page.getByTestId("nt-edit-folder").fill("work");
        await saved(page);

        // The reload reads the note back from the service.
        await page.reload();
        await card(page, "Release plan").locator(".nt-card-head strong").click();
        await page.locator("[data-testid=nt-check-item][data-text='Tag build']").waitFor();
        await page.getByTestId("nt-advanced").click();
        check(
          await page.locator("[data-testid=nt-check-item][data-text='Write notes'] input[type=checkbox]").isChecked(),
          "the ticked checklist item lost its tick",
        );
        await page.locator("[data-testid=nt-attachment][data-uri='local:///srv/changelog.md']").waitFor();
        const stored = (await service.call("GET", "/api/notes")).json;
        check(stored.length === 1 && stored[0].checklist.length === 2, "the service does not hold the checklist");
        check(stored[0].attachments[0]?.kind === "file", "the attachment was not stored as a file link");
        check(stored[0].folder === "work", "the folder was not stored");

        // A second window of the board sees an edit of the first, and the other way round.
        const second = await context.newPage();
        await openIn(second, service, "wendolary", "wendolary-view");
        await card(second, "Release plan").waitFor();
        await page.getByTestId("nt-edit-title").fill("Release plan v2");
        await saved(page);
        await card(second, "Release plan v2").waitFor({ timeout: 10_000 });
        await card(second, "Release plan v2").locator(".nt-card-head strong").click();
        await second.getByTestId("nt-edit-body").fill("Edited in the second window");
        await saved(second);
        await until(
          page,
          () => document.querySelector("[data-testid=nt-edit-body]")?.value === "Edited in the second window",
          null,
          "the first window did not take the second window's edit",
        );
        await second.close();

        // The note in a window of its own: only its editor, and its edits reach the board.
        const [noteWindow] = await Promise.all([context.waitForEvent("page"), page.getByTestId("nt-popout").click()]);
        await noteWindow.getByTestId("nt-editor").waitFor({ timeout: 15_000 });
        check(new URL(noteWindow.url()).searchParams.get("note") === stored[0].id, `the window is ${noteWindow.url()}`);
        check(!(await noteWindow.getByTestId("nt-board").isVisible()), "the note window shows the board");
        check(!(await noteWindow.getByTestId("nt-search").isVisible()), "the note window shows the board's search");
        await noteWindow.getByTestId("nt-edit-title").fill("Release plan v3");
        await saved(noteWindow);
        await until(noteWindow, () => document.title.startsWith("Release plan v3 — Wendolary"), null, "window title");
        await card(page, "Release plan v3").waitFor({ timeout: 10_000 });
        await noteWindow.close();
        await card(page, "Release plan v3").locator(".nt-card-head strong").click();
        await page.getByTestId("nt-edit-title").fill("Release plan v2");
        await saved(page);

        // Promotion: one task with a sub-task per checklist entry.
        await page.getByTestId("nt-mode-split").click();
        await page.getByTestId("nt-to-project").click();
        await page.locator(`[data-testid=nt-promote-project][data-id='${project.id}']`).click();
        check(await page.getByTestId("nt-promote-subtasks").isChecked(), "the sub-task switch is off for a checklist");
        await page.getByTestId("nt-promote-go").click();
        await page.getByTestId("nt-promote-dialog").waitFor({ state: "detached" });
        await card(page, "Release plan v2").getByTestId("nt-card-linked").waitFor();
        await card(page, "Release plan v2").locator(".nt-card-head strong").click();
        await page.getByTestId("nt-linked").waitFor();
        check(!(await page.getByTestId("nt-to-project").isVisible()), "a linked note can be promoted again");
        check(
          !(await card(page, "Release plan v2").getByTestId("nt-card-promote").isVisible()),
          "the card offers a second promotion",
        );
        const tasks = (await service.call("GET", "/api/projects")).json[0].tasks;
        const main = tasks.find((t) => t.title === "Release plan v2");
        check(!!main, `no main task among ${tasks.map((t) => t.title).join(", ")}`);
        const subs = tasks.filter((t) => t.parent_task_id === main?.id);
        check(subs.length === 2, `the main task has ${subs.length} sub-tasks`);
        check(subs.find((t) => t.title === "Write notes")?.status === "done", "the ticked entry is not done");
        check(main?.attachments[0]?.uri === "local:///srv/changelog.md", "the task lacks the attachment");
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openView(browser, service, "wendolary", "wendolary-view");
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await card(shot.page, "Release plan v2").locator(".nt-card-head strong").click();
          await shot.page.getByTestId("nt-mode-split").click();
          await shot.page.screenshot({ path: join(artifacts, `notes-board-${theme}.png`) });
          await shot.context.close();
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "notes: a note window takes another window's change while it holds no edit; a save made from a stale copy is refused, merged with the other window's change and saved again",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const note = (
          await service.call("POST", "/api/notes", {
            title: "Shared",
            body: "first text",
            checklist: [{ id: "c1", text: "Call Anna", done: false }],
          })
        ).json;
        const board = await openView(browser, service, "wendolary", "wendolary-view");
        await card(board.page, "Shared").locator(".nt-card-head strong").click();
        await board.page.getByTestId("nt-editor").waitFor();

        // The note's own window, beside the board in the same browser.
        const noteWindow = await board.context.newPage();
        await noteWindow.goto(`${service.baseUrl}/?app=wendolary&note=${note.id}&token=${service.token}`);
        await noteWindow.getByTestId("nt-editor").waitFor({ timeout: 15_000 });
        await board.page.locator("[data-testid=nt-check-item][data-text='Call Anna'] input[type=checkbox]").check();
        await saved(board.page);
        await until(
          noteWindow,
          () =>
            document.querySelector("[data-testid=nt-check-item][data-text='Call Anna'] input[type=checkbox]")
              ?.checked === true,
          null,
          "the note window did not take the board's change",
        );
        // A change from outside this browser (another client of the service) reaches it too,
        // through the service's note events.
        await service.call("PUT", `/api/notes/${note.id}`, { color: "blue" });
        await until(
          noteWindow,
          () => document.querySelector("[data-testid=nt-editor]")?.dataset.color === "blue",
          null,
          "the note window did not take the service's note event",
        );

        // A second browser edits the note from the copy it loaded; its save is held on the way
        // until the board has saved another change, so it arrives with a stale revision: it is
        // refused, the second browser reads the note again, puts its typed body on the board's
        // title and saves that with the new revision, without asking: nothing of either is lost.
        const other = await openPage(browser, kDesktop, [acceptedTerms]);
        let releaseSave = () => {};
        const boardSaved = new Promise((resolve) => (releaseSave = resolve));
        const refusals = [];
        other.page.on("response", (response) => {
          if (response.request().method() === "PUT" && response.status() === 409) refusals.push(response.url());
        });
        await other.page.route(`**/api/notes/${note.id}`, async (route) => {
          if (route.request().method() === "PUT") await boardSaved;
          await route.continue();
        });
        await other.page.goto(`${service.baseUrl}/?app=wendolary&note=${note.id}&token=${service.token}`);
        await other.page.getByTestId("nt-editor").waitFor({ timeout: 15_000 });
        await other.page.getByTestId("nt-edit-body").fill("typed from a stale copy");
        await board.page.getByTestId("nt-edit-title").fill("Shared plan");
        await saved(board.page);
        releaseSave();
        await until(
          other.page,
          () => document.querySelector("[data-testid=nt-edit-title]")?.value === "Shared plan",
          null,
          "the refused window did not take the board's title",
        );
        await saved(other.page);
        check(refusals.length === 1, `the stale save was not refused once: ${refusals.join(", ")}`);
        check(!(await other.page.getByTestId("nt-stale").isVisible()), "the merged save still offers the reload");
        check(!(await other.page.getByTestId("merge-conflicts").isVisible()), "a choice was asked for two fields");
        check(
          (await other.page.getByTestId("nt-edit-body").inputValue()) === "typed from a stale copy",
          "the typed body left the editor",
        );
        let stored = (await service.call("GET", "/api/notes")).json[0];
        check(
          stored.title === "Shared plan" && stored.body === "typed from a stale copy" && stored.checklist[0].done,
          `the service holds ${JSON.stringify(stored)}`,
        );
        // A change made then is saved with the fresh revision.
        await other.page.getByTestId("nt-edit-body").fill("typed after the merge");
        await saved(other.page);
        stored = (await service.call("GET", "/api/notes")).json[0];
        check(
          stored.title === "Shared plan" && stored.body === "typed after the merge" && stored.checklist[0].done,
          `the service holds ${JSON.stringify(stored)}`,
        );
        check(board.problems.length === 0, board.problems.join("\n"));
        await other.context.close();
        await board.context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "notes: two windows change one note's body: the refused one shows both texts, sends nothing until the user chooses, and keeps the chosen text",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const note = (await service.call("POST", "/api/notes", { title: "Shared", body: "first text" })).json;
        const address = `${service.baseUrl}/?app=wendolary&note=${note.id}&token=${service.token}`;
        // Two note windows in browsers of their own. The first one's save is held on the way
        // until the second has saved its own body, so it arrives with a stale revision.
        const first = await openPage(browser, kDesktop, [acceptedTerms]);
        const second = await openPage(browser, kDesktop, [acceptedTerms]);
        let releaseSave = () => {};
        const secondSaved = new Promise((resolve) => (releaseSave = resolve));
        const puts = [];
        first.page.on("request", (request) => {
          if (request.method() === "PUT" && request.url().includes(`/api/notes/${note.id}`)) puts.push(request.url());
        });
        await first.page.route(`**/api/notes/${note.id}`, async (route) => {
          if (route.request().method() === "PUT") await secondSaved;
          await route.continue();
        });
        for (const opened of [first, second]) {
          await opened.page.goto(address);
          await opened.page.getByTestId("nt-editor").waitFor({ timeout: 15_000 });
        }
        await first.page.getByTestId("nt-edit-body").fill("my text");
        await second.page.getByTestId("nt-edit-body").fill("their text");
        await saved(second.page);
        releaseSave();

        const conflict = first.page.locator("[data-testid=merge-conflict][data-field=body]");
        await conflict.waitFor({ timeout: 15_000 });
        const mine = await conflict.getByTestId("merge-mine").innerText();
        const theirs = await conflict.getByTestId("merge-theirs").innerText();
        check(mine === "my text" && theirs === "their text", `the choice shows ${mine} / ${theirs}`);
        check(
          (await first.page.getByTestId("nt-edit-body").inputValue()) === "my text",
          "the typed body left the editor",
        );
        await first.page.screenshot({ path: join(artifacts, "notes-merge-choice.png") });
        // Done sends nothing while the choice is open: the service keeps the second window's text.
        await first.page.getByTestId("nt-editor-done").click();
        await first.page.getByTestId("merge-conflicts").waitFor();
        check(puts.length === 1, `saves were sent before the choice: ${puts.length}`);
        let stored = (await service.call("GET", "/api/notes")).json[0];
        check(stored.body === "their text", `the service holds ${stored.body} before the choice`);

        await conflict.getByTestId("merge-keep-mine").click();
        await first.page.getByTestId("merge-conflicts").waitFor({ state: "detached" });
        await saved(first.page);
        stored = (await service.call("GET", "/api/notes")).json[0];
        check(stored.body === "my text" && stored.title === "Shared", `the service holds ${JSON.stringify(stored)}`);
        // The second window, holding no edit, takes the chosen text through the service's events.
        await until(
          second.page,
          () => document.querySelector("[data-testid=nt-edit-body]")?.value === "my text",
          null,
          "the second window did not take the chosen text",
        );
        // The refused save is the one failed request the first window logs.
        const unexpected = first.problems.filter((problem) => !problem.includes("status of 409 (Conflict)"));
        check(unexpected.length === 0, unexpected.join("\n"));
        check(second.problems.length === 0, second.problems.join("\n"));
        await first.context.close();
        await second.context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "notes: a note deleted in one window while another has it open in the editor closes there with the reason, and no save goes to it",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const note = (await service.call("POST", "/api/notes", { title: "Doomed", body: "first text" })).json;
        const first = await openView(browser, service, "wendolary", "wendolary-view");
        const second = await first.context.newPage();
        await openIn(second, service, "wendolary", "wendolary-view");
        await card(second, "Doomed").locator(".nt-card-head strong").click();
        await second.getByTestId("nt-editor").waitFor();
        await second.getByTestId("nt-edit-body").fill("typed in the second window");
        await saved(second);
        // From the delete on, the second window must send nothing more to the note.
        const ghostSaves = [];
        second.on("request", (request) => {
          if (request.method() === "PUT" && request.url().includes(`/api/notes/${note.id}`))
            ghostSaves.push(request.url());
        });
        await card(first.page, "Doomed").getByTestId("nt-delete").click();
        await second.getByTestId("nt-editor").waitFor({ state: "detached", timeout: 10_000 });
        await until(
          second,
          (wanted) => document.body.textContent.includes(wanted),
          "This note was not found or has been deleted.",
          "the second window did not say that the note is gone",
        );
        check(ghostSaves.length === 0, `the second window saved into the deleted note: ${ghostSaves.join(", ")}`);
        const left = (await service.call("GET", "/api/notes")).json;
        check(left.length === 0, `the service holds ${JSON.stringify(left)}`);
        check(first.problems.length === 0, first.problems.join("\n"));
        await first.context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "notes: what was typed in the editor or the composer just before a reload reaches the service",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("POST", "/api/notes", { title: "Draft", body: "first text" });
        const { context, page, problems } = await openView(browser, service, "wendolary", "wendolary-view");
        const bodies = async () => (await service.call("GET", "/api/notes")).json.map((note) => note.body);
        // Typed and reloaded at once, well inside the autosave's wait.
        await card(page, "Draft").getByTestId("nt-card-open").click();
        await page.getByTestId("nt-edit-body").fill("typed just before the reload");
        await page.reload();
        await page.getByTestId("wendolary-view").waitFor();
        await poll(
          async () => (await bodies()).includes("typed just before the reload"),
          "the editor's text typed before the reload was lost",
        );
        await page.getByTestId("nt-new-title").fill("Composed before the reload");
        await page.reload();
        await page.getByTestId("wendolary-view").waitFor();
        await poll(
          async () =>
            (await service.call("GET", "/api/notes")).json.some((note) => note.title === "Composed before the reload"),
          "the composer's title typed before the reload was lost",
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
    "notes: pinned notes head the board under their own heading; what was typed is kept when another note or another module is opened at once",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("POST", "/api/notes", { title: "First", body: "", pinned: true });
        await service.call("POST", "/api/notes", { title: "Second", body: "" });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.locator(".rail").waitFor({ timeout: 15_000 });
        const openModule = async (id, testId) => {
          await page.keyboard.press("Control+Shift+P");
          await page.locator(".palette-input").fill(id);
          await page.locator(`.palette-row.active[data-command="cmd-app-${id}"]`).waitFor();
          await page.locator(".palette-input").press("Enter");
          await page.getByTestId(testId).waitFor({ timeout: 15_000 });
        };
        await openModule("wendolary", "wendolary-view");
        const stored = async () => (await service.call("GET", "/api/notes")).json;
        const waitStored = async (test, message) => {
          const deadline = Date.now() + 15_000;
          let notes = await stored();
          while (!test(notes) && Date.now() < deadline) {
            await new Promise((resolve) => setTimeout(resolve, 100));
            notes = await stored();
          }
          check(test(notes), `${message}: ${JSON.stringify(notes.map((n) => [n.title, n.body, n.checklist]))}`);
        };

        // The pinned note stands under its own heading, the other one under the second.
        await card(page, "Second").waitFor();
        const headings = await page.getByTestId("nt-section-heading").allInnerTexts();
        check(headings.join(",") === "PINNED,OTHER NOTES", `the board's headings read ${headings}`);

        // Typed, then another card opened before the pause that saves: the text stays.
        // (a card's middle holds its buttons: the title opens it)
        await card(page, "First").locator(".nt-card-head strong").click();
        await page.getByTestId("nt-edit-body").fill("typed into the first note");
        await page.getByTestId("nt-check-new").fill("an item not yet added");
        // A press outside the dialogue does not close it; Done closes it at once. The nudge shows
        // for a moment only (a poll on a busy machine can fall between its start and end), so
        // its arrival is recorded as the page draws it.
        await page.evaluate(() => {
          window.__nudged = false;
          new MutationObserver((changes, observer) => {
            if (!document.querySelector("[data-testid=nt-nudge]")) return;
            window.__nudged = true;
            observer.disconnect();
          }).observe(document.body, { childList: true, subtree: true });
        });
        await page.getByTestId("nt-editor-backdrop").click({ position: { x: 5, y: 5 } });
        await page.waitForFunction(() => window.__nudged === true);
        check(await page.getByTestId("nt-editor-done").isVisible(), "a press outside the note closed it");
        await page.getByTestId("nt-editor-done").click();
        await card(page, "Second").locator(".nt-card-head strong").click();
        await until(
          page,
          () => document.querySelector("[data-testid=nt-edit-title]")?.value === "Second",
          null,
          "the second note did not open",
        );
        await waitStored(
          (notes) =>
            notes.some(
              (n) =>
                n.title === "First" &&
                n.body === "typed into the first note" &&
                n.checklist.some((c) => c.text === "an item not yet added"),
            ),
          "the first note lost what was typed into it",
        );

        // Typed into the open note, then another module at once; then typed into the composer,
        // and another module at once.
        await page.getByTestId("nt-edit-body").fill("typed into the second note");
        await openModule("haldervinor", "haldervinor-view");
        await waitStored(
          (notes) => notes.some((n) => n.title === "Second" && n.body === "typed into the second note"),
          "leaving the board lost what was typed into the open note",
        );
        await openModule("wendolary", "wendolary-view");
        await page.getByTestId("nt-new-title").fill("Composed");
        await page.getByTestId("nt-new-body").fill("typed into the composer");
        await openModule("haldervinor", "haldervinor-view");
        await waitStored(
          (notes) =>
            notes.filter((n) => n.title === "Composed").length === 1 &&
            notes.some((n) => n.title === "Composed" && n.body === "typed into the composer"),
          "leaving the board lost what was typed into the composer",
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
    "notes: the clipboard history lists its items, takes a new one and pins it; the compact form",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service, "pellinor", "pellinor-view");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=cb-item]").length === 4,
          null,
          "no starter items",
        );
        // A new item without a title takes its content's start as title.
        await page.getByTestId("cb-new-open").click();
        await page.getByTestId("cb-new-kind").selectOption("code");
        await page.getByTestId("cb-new-content").fill("fn main() {}\n");
        await page.getByTestId("cb-new-tags").fill("rust, demo");
        await page.getByTestId("cb-add").click();
        const added = page.locator("[data-testid=cb-item][data-kind=code]");
        await added.waitFor();
        check((await added.getByTestId("cb-title").textContent()) === "fn main() {}", "the new item is not titled");
        check((await added.getByTestId("cb-kind").textContent()) === "Code", "the kind is not named");
        await added.getByTestId("cb-pin").click();
        await until(
          page,
          () => document.querySelector("[data-testid=cb-item]")?.getAttribute("data-kind") === "code",
          null,
          "the pinned item does not lead",
        );
        // The detail editor saves the title and the visibility; the card follows.
        await page.getByTestId("cb-edit-title").fill("Rust entry point");
        await page.getByTestId("cb-save").click();
        await until(
          page,
          () => document.querySelector("[data-testid=cb-status]")?.textContent === "Changes saved.",
          null,
          "the detail was not saved",
        );
        await page.locator("[data-testid=cb-detail] [data-testid=cb-share-scope]").selectOption("shared");
        await until(
          page,
          () =>
            document.querySelector("[data-testid=cb-item][data-kind=code] [data-testid=cb-visibility]")?.textContent ===
            "Shared",
          null,
          "the visibility was not changed",
        );
        const stored = (await service.call("GET", "/api/pellinor/items")).json.find((item) => item.kind === "code");
        check(
          stored.title === "Rust entry point" && stored.share_scope === "shared" && stored.tags.join() === "rust,demo",
          `the item was stored as ${JSON.stringify(stored)}`,
        );
        const pinned = (await service.call("GET", "/api/pellinor/items")).json.filter((item) => item.pinned).length;
        await page.getByTestId("cb-pinned-only").check();
        await until(
          page,
          (n) => document.querySelectorAll("[data-testid=cb-item]").length === n,
          pinned,
          "pinned only shows other items",
        );
        await page.getByTestId("cb-pinned-only").uncheck();
        await page.getByTestId("cb-search").fill("main");
        await until(page, () => document.querySelectorAll("[data-testid=cb-item]").length === 1, null, "search");
        // Handed to an agent, the content is the agents module's prompt.
        await page.getByTestId("cb-to-agent").click();
        await page.getByTestId("thaddrien-view").waitFor();
        await until(
          page,
          () => document.querySelector("[data-testid=ag-prompt]")?.value === "fn main() {}\n",
          null,
          "the agents module did not get the clip as its prompt",
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openView(browser, service, "pellinor", "pellinor-view");
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.locator("[data-testid=cb-item]").first().waitFor();
          await shot.page.screenshot({ path: join(artifacts, `clipboard-${theme}.png`) });
          await shot.context.close();
        }
        const compact = await openPage(browser, { width: 420, height: 640 }, [acceptedTerms]);
        await compact.page.goto(`${service.baseUrl}/?app=pellinor&compact=1&token=${service.token}`);
        await compact.page.locator("[data-testid=cb-item].active").waitFor({ timeout: 15_000 });
        await compact.page.screenshot({ path: join(artifacts, "clipboard-compact.png") });
        await compact.context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "notes: the composer saves one note while typing and its pending item on closing; a sub-note is found by search; promotion on a chosen board, column and priority; the card's task status; the Markdown export; colours",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const project = (await service.call("POST", "/api/projects", { name: "Launch" })).json;
        // A second board whose second column the promotion chooses.
        const boards = [
          ...project.boards,
          {
            id: "brd_ops",
            name: "Ops",
            description: "",
            color: "#7c3aed",
            columns: [
              { id: "col_queue", name: "Queue", color: "#64748b", is_done: false },
              { id: "col_doing", name: "Doing", color: "#2563eb", is_done: false },
              { id: "col_shipped", name: "Shipped", color: "#16a34a", is_done: true },
            ],
          },
        ];
        await service.call("PUT", `/api/projects/${project.id}`, { boards });
        const { context, page, problems } = await openView(browser, service, "wendolary", "wendolary-view");
        const toastSays = (text, message) =>
          until(page, (wanted) => document.body.textContent.includes(wanted), text, message);
        const notes = async () => (await service.call("GET", "/api/notes")).json;

        // Typed fast: one note, updated by the later saves.
        await page.getByTestId("nt-new-title").pressSequentially("Launch checklist", { delay: 20 });
        await page.getByTestId("nt-new-body").pressSequentially("Steps for the day", { delay: 20 });
        await until(
          page,
          () => document.querySelector("[data-testid=nt-new-status]")?.dataset.status === "saved",
          null,
          "the composer did not save by itself",
        );
        // Closed with only a pending checklist text: that becomes the one item.
        await page.getByTestId("nt-new-checklist-toggle").click();
        await page.getByTestId("nt-new-check").fill("Book the room");
        await page.getByTestId("nt-new-title").press("Escape");
        await card(page, "Launch checklist").waitFor();
        // The card is there since the composer's first save: the closing save, which carries the
        // pending item, lands a moment later.
        let list = await notes();
        await poll(async () => {
          list = await notes();
          return list.length !== 1 || list[0].checklist.length > 0;
        }, "the composer's closing save never arrived").catch(() => undefined);
        check(list.length === 1, `typing made ${list.length} notes`);
        check(
          list[0].body === "Steps for the day" && list[0].checklist.map((c) => c.text).join() === "Book the room",
          `the composer's note is ${JSON.stringify(list[0])}`,
        );

        // A sub-note from the editor; the board hides it until a search finds it.
        await card(page, "Launch checklist").locator(".nt-card-head strong").click();
        await page.getByTestId("nt-subnote-new").fill("Catering");
        await page.getByTestId("nt-subnote-add").click();
        await toastSays("Sub-note added: Catering", "the sub-note was not reported");
        await page.locator("[data-testid=nt-subnote][data-title=Catering]").click();
        await until(
          page,
          () => document.querySelector("[data-testid=nt-edit-title]")?.value === "Catering",
          null,
          "the sub-note did not open",
        );
        await page.getByTestId("nt-edit-body").fill("Coffee for ten");
        await saved(page);
        await page.getByTestId("nt-open-parent").click();
        await until(
          page,
          () => document.querySelector("[data-testid=nt-edit-title]")?.value === "Launch checklist",
          null,
          "the parent did not open",
        );
        // A three-digit hex colour from the drawer's free colour shows upper-case.
        await page.getByTestId("nt-advanced").click();
        await page.getByTestId("nt-color-free").fill("#aabbcc");
        await saved(page);
        await page.getByTestId("nt-editor-done").click();
        check(!(await card(page, "Catering").isVisible()), "the board shows the sub-note");
        await page.getByTestId("nt-search").fill("coffee");
        await card(page, "Catering").waitFor();
        await page.getByTestId("nt-search").fill("");
        await card(page, "Launch checklist").getByTestId("nt-card-subnotes").waitFor();
        await service.call("PUT", `/api/notes/${list[0].id}`, { color: "#abc" });
        await page.getByTestId("nt-reload").click();
        await until(
          page,
          (id) =>
            getComputedStyle(document.querySelector(`[data-testid=nt-card][data-id='${id}']`)).borderTopColor ===
            "rgb(170, 187, 204)",
          list[0].id,
          "a three-digit colour is not shown",
        );
        await service.call("PUT", `/api/notes/${list[0].id}`, { color: "purple" });
        await page.getByTestId("nt-reload").click();
        await until(
          page,
          (id) => !document.querySelector(`[data-testid=nt-card][data-id='${id}']`).style.borderTopColor,
          list[0].id,
          "a colour name that is no palette id shows a colour",
        );

        // The Markdown export of the card: the note, its checklist and its sub-note.
        const [download] = await Promise.all([
          page.waitForEvent("download"),
          card(page, "Launch checklist").getByTestId("nt-card-export").click(),
        ]);
        check(download.suggestedFilename() === "launch-checklist.md", `exported as ${download.suggestedFilename()}`);
        const file = join(artifacts, "notes-export.md");
        await download.saveAs(file);
        check(
          readFileSync(file, "utf8") ===
            "# Launch checklist\n\nSteps for the day\n\n## Checklist\n- [ ] Book the room\n\n## Sub-notes\n\n### Catering\n\nCoffee for ten\n",
          `the export reads ${readFileSync(file, "utf8")}`,
        );
        await toastSays("Exported: launch-checklist.md", "the export was not reported");

        // Promotion on the second board's second column, urgent, the checklist as sub-tasks.
        await card(page, "Launch checklist").getByTestId("nt-card-promote").click();
        check(await page.getByTestId("nt-promote-subtasks").isChecked(), "the sub-task switch is off");
        await page.getByTestId("nt-promote-board").selectOption("brd_ops");
        check(
          (await page.getByTestId("nt-promote-column").inputValue()) === "col_queue",
          "choosing a board did not reset the column",
        );
        await page.getByTestId("nt-promote-column").selectOption("col_doing");
        await page.getByTestId("nt-promote-priority").selectOption("urgent");
        await page.getByTestId("nt-promote-go").click();
        await toastSays("Promoted to task: Launch checklist", "the promotion was not reported");
        const promoted = (await service.call("GET", "/api/projects")).json[0].tasks;
        const main = promoted.find((t) => t.title === "Launch checklist");
        check(
          main?.board_id === "brd_ops" && main.status === "col_doing" && main.priority === "urgent",
          `the task is ${JSON.stringify(main)}`,
        );
        check(
          promoted.some((t) => t.parent_task_id === main?.id && t.title === "Book the room"),
          "the checklist item is no sub-task",
        );
        // The card's banner changes the task's status among its board's columns.
        const status = card(page, "Launch checklist").getByTestId("nt-card-task-status");
        await status.waitFor();
        const offered = await status.locator("option").allInnerTexts();
        check(offered.join() === "Queue,Doing,Shipped", `the status offers ${offered}`);
        await status.selectOption("col_shipped");
        await toastSays("Linked task status updated.", "the status change was not reported");
        const shipped = (await service.call("GET", "/api/projects")).json[0].tasks.find((t) => t.id === main.id);
        check(shipped.status === "col_shipped", `the task's status is ${shipped.status}`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "notes: with the notes in the cloud sync a change pushes the profile after 3 s, once; the sync bar shows the service's refusal",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("POST", "/api/notes", { title: "Synced", body: "" });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        // The account is signed in and the profile has cloud sync on (the answers of a signed-in
        // service); the pushes reach the real service, which keeps everything on the machine.
        await page.route("**/api/auth/quendrial/status*", (route) =>
          route.fulfill({ contentType: "application/json", body: JSON.stringify({ authenticated: true }) }),
        );
        await page.route("**/api/profile/config*", async (route) => {
          if (route.request().method() !== "GET") return route.continue();
          const answer = await route.fetch();
          const doc = await answer.json();
          doc.sync_mask = { ...doc.sync_mask, cloud_sync_enabled: true, notes: true };
          return route.fulfill({ response: answer, body: JSON.stringify(doc) });
        });
        // The page stamps its own saves and pushes: stamps taken here, when the events arrive,
        // would measure this busy process as well.
        await page.addInitScript(() => {
          const sent = { pushes: [], saves: [] };
          window.__notesSent = sent;
          const plain = window.fetch;
          window.fetch = function (input, init) {
            const address = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
            const method = init?.method ?? (typeof input === "object" && "method" in input ? input.method : "GET");
            const path = new URL(address, location.href).pathname;
            if (path === "/api/profile/cloud/push") sent.pushes.push(performance.now());
            if (method === "PUT" && path.startsWith("/api/notes/")) sent.saves.push(performance.now());
            return plain.call(this, input, init);
          };
        });
        const sentNow = () => page.evaluate(() => window.__notesSent);
        await openIn(page, service, "wendolary", "wendolary-view");
        await page.locator("[data-testid=nt-syncbar][data-state=on]").waitFor();
        // Two changes in a row: the push waits for 3 s after the last one.
        await card(page, "Synced").locator(".nt-card-head strong").click();
        await page.getByTestId("nt-edit-body").fill("one");
        await saved(page);
        const firstSave = (await sentNow()).saves.at(-1);
        await page.getByTestId("nt-edit-body").fill("one two");
        await saved(page);
        const lastSave = (await sentNow()).saves.at(-1);
        const after = async () => (await sentNow()).pushes.filter((at) => at >= firstSave);
        const deadline = Date.now() + 15_000;
        while ((await after()).length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
        const pushes = await after();
        check(pushes.length === 1, `the changes made ${pushes.length} pushes`);
        const pause = Math.round(pushes[0] - lastSave);
        check(pause >= 2500, `the push came ${pause} ms after the last save`);
        // The service keeps everything on this machine (its terms are not accepted): the sync
        // button shows its own refusal, in English.
        await page.getByTestId("nt-editor-done").click();
        await page.getByTestId("nt-sync-now").click();
        await until(
          page,
          () => document.body.textContent.includes("outgoing internet connection blocked"),
          null,
          "the sync bar did not show the service's refusal",
        );
        // The refused cloud calls (451, nothing leaves the machine) are the only failed requests.
        const other = problems.filter((line) => !line.includes("status of 451"));
        check(other.length === 0, other.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "notes: on a phone the note editor fits the window, its controls reachable without scrolling sideways",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("POST", "/api/notes", { title: "On the phone", body: "A line of text" });
        const { context, page, problems } = await openView(browser, service, "wendolary", "wendolary-view", kPhone);
        await card(page, "On the phone").locator(".nt-card-head strong").click();
        await page.getByTestId("nt-editor").waitFor();
        const box = await page.getByTestId("nt-editor").boundingBox();
        check(box.x >= 0 && box.x + box.width <= kPhone.width + 1, `the editor spans ${box.x}–${box.x + box.width}`);
        const past = await sidewaysProblems(page, "[data-testid=nt-editor-backdrop]");
        check(past.length === 0, `past the window's edges:\n${past.join("\n")}`);
        await page.getByTestId("nt-editor-done").click();
        await page.getByTestId("nt-editor").waitFor({ state: "detached" });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
  test(
    "notes: a clipboard item's long tag without spaces stays inside its card",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const tag = "t".repeat(300);
        const made = await service.call("POST", "/api/pellinor/items", {
          kind: "text",
          title: "Long tag",
          content: "text",
          tags: [tag],
          source_app: "Pellinor Studio",
          workspace_id: "default",
          sync_scope: "default",
          share_scope: "private",
        });
        check(made.status === 200, `the item was not made: ${made.status} ${made.text}`);
        const { context, page, problems } = await openView(browser, service, "pellinor", "pellinor-view");
        const item = page.locator(`[data-testid=cb-item][data-id="${made.json.id}"]`);
        await item.waitFor();
        const widths = await item.evaluate((card) => ({ scroll: card.scrollWidth, client: card.clientWidth }));
        check(widths.scroll <= widths.client, `the tag runs past the card: ${JSON.stringify(widths)}`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "notes: a long unbroken title, checklist item, folder, label and linked project stay inside the card and the editor",
    async ({ browser }) => {
      const service = await ownService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const long = "n".repeat(3000);
        const project = (await service.call("POST", "/api/projects", { name: `P${long}` })).json;
        const task = (
          await service.call("POST", `/api/projects/${project.id}/tasks`, {
            title: `T${long}`,
            board_id: "default",
            status: "todo",
          })
        ).json;
        await service.call("POST", "/api/notes", {
          title: "Long",
          body: long,
          labels: [`L${long}`],
          folder: `F${long}`,
          checklist: [{ id: "c1", text: long, done: false }],
          linked_project_id: project.id,
          linked_task_id: task.id,
        });
        const { context, page, problems } = await openView(browser, service, "wendolary", "wendolary-view");
        // Boxes wider than themselves (the board scrolls, so a page-level check would not see them).
        const wider = (selector) =>
          page.evaluate(
            (list) =>
              [...document.querySelectorAll(list)]
                .filter((box) => box.scrollWidth > box.clientWidth + 1)
                .map((box) => `${box.dataset.testid ?? box.className} ${box.scrollWidth} > ${box.clientWidth}`),
            selector,
          );
        const onBoard = await wider("[data-testid=nt-card], .nt-toolbar");
        check(onBoard.length === 0, `long texts push the board past its edges:\n${onBoard.join("\n")}`);
        await card(page, "Long").locator(".nt-card-head strong").click();
        await page.getByTestId("nt-advanced").click();
        await page.getByTestId("nt-advanced-drawer").waitFor();
        const inEditor = await wider("[data-testid=nt-linked], [data-testid=nt-advanced-drawer] > div");
        check(inEditor.length === 0, `long texts push the editor past its edges:\n${inEditor.join("\n")}`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
