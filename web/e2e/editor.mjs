// The editor workspace against its own service: a project's folder in the tree, a file opened,
// edited, saved and exported as HTML; a closed tab's draft coming back; Save As; Git init,
// commit and the version list; the file handed to the project as a task. Photographed in both
// themes. Run with `--only lintorve`.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1400, height: 880 };

export function registerEditorTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "lintorve";

  test(
    "editor: a project file opens from the tree, is saved, exported as HTML and committed; a draft survives closing; Save As writes a copy",
    async ({ browser }) => {
      // The service's git commits need an identity; the test's HOME has no git configuration.
      const identity = { GIT_AUTHOR_NAME: "Editor Test", GIT_AUTHOR_EMAIL: "editor@example.org" };
      const service = addApiCalls(
        await startService(serviceBinary, dist, {
          env: { ...identity, GIT_COMMITTER_NAME: "Editor Test", GIT_COMMITTER_EMAIL: "editor@example.org" },
        }),
      );
      try {
        await setLook(service, { language: "en", theme: "light" });
        const folder = join(service.home, "docs");
        mkdirSync(join(folder, "sub"), { recursive: true });
        writeFileSync(join(folder, "plan.md"), "# Plan\n\n- [ ] ship\n");
        writeFileSync(join(folder, "data.csv"), 'name,city\n"Kis, Anna",Pécs\n');
        const project = (await service.call("POST", "/api/projects", { name: "Docs" })).json;
        await service.call("POST", `/api/projects/${project.id}/folders`, {
          uri: `local://${folder}`,
          label: "docs",
          kind: "local",
        });

        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        page.on("dialog", (dialog) => void dialog.accept());
        await page.goto(`${service.baseUrl}/?app=lintorve&token=${service.token}`);
        await page.getByTestId("lintorve-view").waitFor({ timeout: 15_000 });
        await until(
          page,
          (id) => document.querySelector("[data-testid=ed-project]")?.value === id,
          project.id,
          "the first project is not chosen",
        );

        // Open from the tree, edit, save.
        await page.locator("[data-testid=ed-tree-entry][data-name='plan.md']").click();
        const tab = page.locator("[data-testid=ed-tab][data-name='plan.md']");
        await tab.waitFor();
        await until(
          page,
          () => document.querySelector("[data-testid=ed-text]")?.value.startsWith("# Plan"),
          null,
          "not read",
        );
        await page.getByTestId("ed-text").fill("# Plan\n\n- [ ] ship\n- [x] write\n");
        await until(
          page,
          () => document.querySelector("[data-testid=ed-tab][data-name='plan.md']")?.dataset.dirty === "true",
          null,
          "not dirty",
        );
        await page.keyboard.press("Control+s");
        await until(
          page,
          () => document.querySelector("[data-testid=ed-tab][data-name='plan.md']")?.dataset.dirty === "false",
          null,
          "not saved",
        );
        check(readFileSync(join(folder, "plan.md"), "utf8").includes("- [x] write"), "the file was not written");

        // The preview renders the Markdown; the CSV opens as a table.
        await page.getByTestId("ed-preview").locator("h1").waitFor();
        await page.locator("[data-testid=ed-tree-entry][data-name='data.csv']").click();
        await page.getByTestId("ed-csv").locator("td", { hasText: "Kis, Anna" }).waitFor();

        // Export HTML through the save-action button: its menu's own folder is the service's
        // documents folder; the notice names where the file went.
        await page.locator("[data-testid=ed-tab][data-name='plan.md'] .ed-tab-name").click();
        await page.getByTestId("ed-export-html").getByRole("button", { name: "Save options" }).click();
        await page.getByRole("menuitem", { name: /Save to My Folder/ }).click();
        const notice = page.getByTestId("toast").filter({ hasText: "plan.html" });
        await notice.first().waitFor({ timeout: 15_000 });
        const html = (await notice.first().textContent()).replace(/^Saved to /, "").trim();
        check(html.includes("Quendrial-Documents"), `the HTML export went elsewhere: ${html}`);
        check(readFileSync(html, "utf8").includes("Plan"), "the HTML export lacks the heading");
        // Its main part opens the folder picker in save mode, proposing the document's name.
        await page.getByTestId("ed-export-html").getByRole("button", { name: "HTML" }).click();
        const picker = page.getByTestId("file-picker");
        await picker.waitFor();
        check(
          (await picker.textContent()).includes("Save As — Choose Destination"),
          "the picker is not the save-as picker",
        );
        await until(
          page,
          () => [...document.querySelectorAll("[data-testid=file-picker] input")].some((i) => i.value === "plan.html"),
          null,
          "the picker does not propose plan.html",
        );
        await picker.getByRole("button", { name: "Cancel", exact: true }).click();
        await picker.waitFor({ state: "detached" });

        // A draft outlives its tab.
        await page.getByTestId("ed-text").fill("# Plan\n\ndraft text\n");
        await page.waitForFunction(
          (uri) => localStorage.getItem(`lintorve-draft:${uri}`) === "# Plan\n\ndraft text\n",
          `local://${folder}/plan.md`,
          { timeout: 10_000 },
        );
        await tab.locator(".ed-tab-close").click();
        await tab.waitFor({ state: "detached" });
        await page.locator("[data-testid=ed-tree-entry][data-name='plan.md']").click();
        await until(
          page,
          () => document.querySelector("[data-testid=ed-text]")?.value === "# Plan\n\ndraft text\n",
          null,
          "draft lost",
        );
        check((await tab.getAttribute("data-dirty")) === "true", "the draft is not marked unsaved");

        // Save As a copy into the sub-folder: a new tab, the original stays.
        await page.getByTestId("ed-saveas-open").click();
        await page.getByTestId("ed-saveas-path").fill(`${folder}/sub`);
        await page.getByTestId("ed-saveas-name").click();
        await page.getByTestId("ed-saveas-name").fill("copy.md");
        await page.locator(".ed-check", { hasText: "Save as copy" }).locator("input").check();
        // The typed folder is listed before the target moves into it.
        await until(
          page,
          (target) => document.querySelector("[data-testid=ed-saveas-target]")?.textContent === target,
          `local://${folder}/sub/copy.md`,
          "the Save As target is not the typed folder",
        );
        await page.getByTestId("ed-saveas-save").click();
        await page.locator("[data-testid=ed-tab][data-name='copy.md']").waitFor();
        check(readFileSync(join(folder, "sub", "copy.md"), "utf8") === "# Plan\n\ndraft text\n", "the copy differs");
        check((await tab.count()) === 1, "the original tab closed");

        // Git: init, commit, the version list.
        await page.locator("[data-testid=ed-tab][data-name='plan.md'] .ed-tab-name").click();
        await page.keyboard.press("Control+s");
        await until(
          page,
          () => document.querySelector("[data-testid=ed-tab][data-name='plan.md']")?.dataset.dirty === "false",
          null,
          "not saved",
        );
        await page.getByTestId("ed-drawer-git").click();
        await page.getByTestId("ed-git-init").click();
        await page.getByTestId("ed-git-message").fill("First version");
        await page.getByTestId("ed-git-commit").click();
        await page.getByTestId("ed-git-commit-row").filter({ hasText: "First version" }).waitFor({ timeout: 20_000 });

        // The analysis drawer counts words and tasks locally.
        await page.getByTestId("ed-drawer-ai").click();
        await page.getByTestId("ed-analysis").filter({ hasText: "Headings (1): Plan" }).waitFor();

        // The file becomes a task of the project.
        await page.getByTestId("ed-to-project").click();
        await page.getByTestId("pj-pending-attachment").getByRole("button", { name: "Make it a task" }).click();
        await page.getByTestId("pj-pending-attachment").waitFor({ state: "detached" });
        const tasks = (await service.call("GET", "/api/projects")).json.find((p) => p.id === project.id).tasks;
        check(
          tasks.some((t) => t.title === "plan.md" && t.attachments[0]?.uri === `local://${folder}/plan.md`),
          `no task carries the file: ${JSON.stringify(tasks)}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openPage(browser, kDesktop, [acceptedTerms]);
          await shot.page.goto(`${service.baseUrl}/?app=lintorve&token=${service.token}`);
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.locator("[data-testid=ed-tree-entry][data-name='plan.md']").click();
          await shot.page.getByTestId("ed-drawer-git").click();
          await shot.page.getByTestId("ed-git-commit-row").first().waitFor();
          await shot.page.screenshot({ path: join(artifacts, `editor-${theme}.png`) });
          await shot.context.close();
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "editor: the attach browser adds checked subfolders and the browsed folder, the picker adds several folders",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const work = join(service.home, "work");
        for (const name of ["a", "b", "c", "d", "e", "f"]) mkdirSync(join(work, name), { recursive: true });
        const project = (await service.call("POST", "/api/projects", { name: "Work" })).json;
        await service.call("POST", `/api/projects/${project.id}/folders`, {
          uri: `local://${join(work, "a")}`,
          label: "a",
          kind: "local",
        });
        const attached = async () =>
          (await service.call("GET", "/api/projects")).json
            .find((p) => p.id === project.id)
            .folders.map((f) => f.uri.split("/").at(-1))
            .sort()
            .join(",");

        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=lintorve&token=${service.token}`);
        await page.getByTestId("lintorve-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("ed-attach-browse").click();
        const panel = page.getByTestId("ed-attach-browser");
        await panel.locator("[data-testid=ed-attach-entry][data-name=d]").waitFor();
        // The folder already attached is ticked and cannot be changed.
        const first = panel.locator("[data-testid=ed-attach-entry][data-name=a] input");
        check((await first.isChecked()) && (await first.isDisabled()), "the attached folder is not ticked and fixed");
        await panel.locator("[data-testid=ed-attach-entry][data-name=b] input").check();
        await panel.locator("[data-testid=ed-attach-entry][data-name=c] input").check();
        await panel.getByRole("button", { name: "Add selected folders (2)" }).click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=ed-attach-entry] input:disabled").length === 3,
          null,
          "the checked folders did not become attached",
        );
        check((await attached()) === "a,b,c", `attached: ${await attached()}`);

        await panel.locator("[data-testid=ed-attach-entry][data-name=d] [data-testid=ed-attach-enter]").click();
        await until(
          page,
          () => document.querySelector("[data-testid=ed-attach-current]")?.textContent?.endsWith("/work/d"),
          null,
          "the browser did not enter the subfolder",
        );
        await panel.getByTestId("ed-attach-this").click();
        // The button is disabled while the attach is under way too: the folder is attached once
        // it stays disabled with the browser no longer busy (its picker button enabled again).
        await until(
          page,
          () =>
            document.querySelector("[data-testid=ed-attach-this]")?.disabled === true &&
            document.querySelector("[data-testid=ed-attach-pick]")?.disabled === false,
          null,
          "the browsed folder was not attached",
        );
        check((await attached()) === "a,b,c,d", `attached: ${await attached()}`);

        // The shell's picker, several folders at once.
        await panel.locator("button[title='Parent folder']").click();
        await panel.locator("[data-testid=ed-attach-entry][data-name=e]").waitFor();
        await panel.getByTestId("ed-attach-pick").click();
        const picker = page.getByTestId("file-picker");
        await picker.waitFor();
        await picker.locator("[data-testid=fp-entry][data-name=e]").click();
        await picker.locator("[data-testid=fp-entry][data-name=f]").click({ modifiers: ["Control"] });
        await picker.getByTestId("fp-confirm").click();
        await picker.waitFor({ state: "detached" });
        await until(
          page,
          () => document.querySelectorAll("[data-testid=ed-attach-entry] input:disabled").length === 6,
          null,
          "the picked folders were not attached",
        );
        check((await attached()) === "a,b,c,d,e,f", `attached: ${await attached()}`);
        await page.getByTestId("ed-explorer").screenshot({ path: join(artifacts, "editor-attach-browser.png") });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "editor: the workspace selector offers the volumes and a custom folder, the picker chooses one",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const deep = join(service.home, "notes", "deep");
        mkdirSync(join(deep, "inner"), { recursive: true });
        writeFileSync(join(deep, "inner", "todo.md"), "# todo\n");
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=lintorve&token=${service.token}`);
        await page.getByTestId("lintorve-view").waitFor({ timeout: 15_000 });
        await page.getByText("Lintorve IDE & Document Studio").waitFor();
        await page.getByTestId("ed-project").selectOption("__single__");
        const select = page.getByTestId("ed-workspace-select");
        await select.waitFor();
        // A typed folder that no option names shows as "Custom: <its last segment>".
        await page.getByTestId("ed-workspace-path").fill(`local://${deep}`);
        await page.getByTestId("ed-workspace-path").press("Enter");
        await until(
          page,
          () => document.querySelector("[data-testid=ed-workspace-select]")?.selectedOptions[0]?.textContent,
          null,
          "the selector shows no folder",
        );
        const shown = await select.evaluate((el) => el.selectedOptions[0]?.textContent ?? "");
        check(shown === "Custom: deep", `the selector shows ${JSON.stringify(shown)}`);
        const volumes = await select.locator("option").count();
        check(volumes >= 2, `the selector offers ${volumes} options`);
        // The folder picker chooses the workspace folder, kept across a reload.
        await page.getByTestId("ed-workspace-pick").click();
        const picker = page.getByTestId("file-picker");
        await picker.waitFor();
        await picker.locator("[data-testid=fp-entry][data-name=inner]").click();
        await picker.getByTestId("fp-confirm").click();
        await picker.waitFor({ state: "detached" });
        await page.locator("[data-testid=ed-tree-entry][data-name='todo.md']").waitFor();
        const stored = await page.evaluate(() => localStorage.getItem("lintorve-workspace-uri"));
        check(stored === `local://${deep}/inner`, `stored workspace ${stored}`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "editor on the phone: the text keeps the width beside a drawer and below the explorer",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const folder = join(service.home, "phone");
        mkdirSync(folder, { recursive: true });
        writeFileSync(join(folder, "plan.md"), "# Plan\n");
        const { context, page, problems } = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=lintorve&token=${service.token}`);
        await page.getByTestId("lintorve-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("ed-explorer-toggle").click();
        await page.getByTestId("ed-workspace-path").fill(`local://${folder}`);
        await page.getByTestId("ed-workspace-path").press("Enter");
        await page.locator("[data-testid=ed-tree-entry][data-name='plan.md']").click();
        await page.locator("[data-testid=ed-tab][data-name='plan.md']").waitFor();
        await page.getByTestId("ed-drawer-git").click();
        await page.getByTestId("ed-drawer-git").waitFor();
        const widths = await page.evaluate(() => {
          const width = (selector) => document.querySelector(selector)?.getBoundingClientRect().width ?? 0;
          return { view: width("[data-testid=lintorve-view]"), text: width("[data-testid=ed-text]") };
        });
        await page.screenshot({ path: join(artifacts, "editor-phone.png") });
        check(widths.text >= widths.view * 0.8, `the text is ${widths.text} px wide in a view of ${widths.view} px`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
