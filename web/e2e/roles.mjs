// The roles view against its own service: the five built-in roles in the matrix, a new role
// made in the editor (a daily limit of 0 shows as unlimited AI), an assignment bound to it, a
// module toggled in the role workspaces, and the history listing those changes from the audit
// chain. The page is photographed on each tab. Run with `--only roles`.
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

export function registerRolesTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  test("roles: matrix, editor, assignment, workspace chips and history", async ({ browser }) => {
    const service = await startService(serviceBinary, dist);
    try {
      const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
      await page.goto(`${service.baseUrl}/?app=gantrell&token=${service.token}`);
      await page.getByTestId("roles-view").waitFor({ timeout: 15_000 });
      await until(
        page,
        () => document.querySelectorAll("[data-testid=roles-card]").length === 5,
        null,
        "no built-in roles",
      );
      check(await page.getByTestId("roles-advisory").isVisible(), "the view does not say that roles are advisory");
      await page.screenshot({ path: join(artifacts, "roles-matrix.png") });

      await page.getByTestId("roles-new").click();
      await page.getByTestId("roles-editor-name").fill("E2E Reviewer");
      await page.getByTestId("roles-editor-daily").fill("0");
      await page.getByTestId("roles-editor-save").click();
      await until(
        page,
        () => document.querySelectorAll("[data-testid=roles-card]").length === 6,
        null,
        "the role was not saved",
      );
      const card = page.locator("[data-testid=roles-card]", { hasText: "E2E Reviewer" });
      const ai = await card.getByTestId("roles-ai").textContent();
      check(/Unlimited AI|Korlátlan AI/.test(ai ?? ""), `a daily limit of 0 shows as "${ai}"`);

      await page.getByTestId("roles-tab-assignments").click();
      await page.getByTestId("roles-assign-subject").fill("anna@example.com");
      await page.getByTestId("roles-assign-save").click();
      await until(
        page,
        () => document.querySelectorAll("[data-testid=roles-assignment]").length === 1,
        null,
        "no assignment",
      );
      await page.screenshot({ path: join(artifacts, "roles-assignments.png") });

      await page.getByTestId("roles-tab-workspaces").click();
      const chip = page.locator("[data-testid=roles-workspace]").first().getByTestId("roles-module-gantrell");
      const before = await chip.textContent();
      await chip.click();
      await until(
        page,
        (was) =>
          document.querySelector("[data-testid=roles-workspace] [data-testid=roles-module-gantrell]")?.textContent !==
          was,
        before,
        "the module chip did not toggle",
      );

      await page.getByTestId("roles-tab-history").click();
      await until(
        page,
        () =>
          [
            ["Role created", "Szerepkör létrehozva"],
            ["Role assigned", "Szerepkör hozzárendelve"],
            ["Role updated", "Szerepkör módosítva"],
          ].every((words) =>
            [...document.querySelectorAll("[data-testid=roles-history-entry]")].some((row) =>
              words.some((what) => row.textContent.includes(what)),
            ),
          ),
        null,
        "the history does not list the changes",
      );
      await page.getByTestId("roles-history-filter").fill("role_assigned");
      await until(
        page,
        () => document.querySelectorAll("[data-testid=roles-history-entry]").length === 1,
        null,
        "the history filter did not narrow the list",
      );
      await page.screenshot({ path: join(artifacts, "roles-history.png") });
      await context.close();

      // On a phone, in Hungarian (the longest built-in names), a role workspace's name does not
      // run over its counts and button.
      await setLook(addApiCalls(service), { language: "hu" });
      const phone = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms]);
      await phone.page.goto(`${service.baseUrl}/?app=gantrell&token=${service.token}`);
      await phone.page.getByTestId("roles-tab-workspaces").click();
      await phone.page.getByTestId("roles-workspace").first().waitFor({ timeout: 15_000 });
      const crowded = await phone.page.evaluate(() =>
        [...document.querySelectorAll("[data-testid=roles-workspace]")].flatMap((card) => {
          const name = card.querySelector("strong");
          const box = name.getBoundingClientRect();
          const overlaps = [...name.parentElement.children]
            .filter((other) => other !== name)
            .some((other) => {
              const rect = other.getBoundingClientRect();
              return rect.left < box.right && rect.right > box.left && rect.top < box.bottom && rect.bottom > box.top;
            });
          return name.scrollWidth > name.clientWidth || overlaps ? [name.textContent] : [];
        }),
      );
      check(crowded.length === 0, `390 px: the workspace names ${JSON.stringify(crowded)} run over their row`);
      await phone.page.screenshot({ path: join(artifacts, "roles-workspaces-390.png") });
      // A history entry's long target (the new role's id) stays inside its line.
      await phone.page.getByTestId("roles-tab-history").click();
      await phone.page.getByTestId("roles-history-entry").first().waitFor();
      const spilling = await phone.page.evaluate(() =>
        [...document.querySelectorAll("[data-testid=roles-history-entry] .st-grow")]
          .filter((line) => line.scrollWidth > line.clientWidth)
          .map((line) => line.textContent),
      );
      check(spilling.length === 0, `390 px: history lines run out of their place: ${JSON.stringify(spilling)}`);
      await phone.context.close();
    } finally {
      await service.stop();
    }
  });

  test("roles: a long subject stays inside its assignment row", async ({ browser }) => {
    const service = addApiCalls(await startService(serviceBinary, dist));
    try {
      const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
      await page.goto(`${service.baseUrl}/?app=gantrell&token=${service.token}`);
      // the form takes the first role once the roles are listed
      await page.getByTestId("roles-card").first().waitFor({ timeout: 15_000 });
      await page.getByTestId("roles-tab-assignments").click();
      // one unbroken word, as a pasted token or id is
      await page.getByTestId("roles-assign-subject").fill("x".repeat(400));
      await page.getByTestId("roles-assign-save").click();
      await page.getByTestId("roles-assignment").waitFor({ timeout: 15_000 });
      const spill = await page.evaluate(() => {
        const row = document.querySelector("[data-testid=roles-assignment]");
        const remove = row.querySelector("button").getBoundingClientRect();
        return {
          wider: row.scrollWidth > row.clientWidth,
          offScreen: remove.right > document.documentElement.clientWidth,
        };
      });
      check(!spill.wider && !spill.offScreen, `a 400-character subject runs out of its row: ${JSON.stringify(spill)}`);
      await context.close();
    } finally {
      await service.stop();
    }
  });

  test("roles: token limits are written in the interface's language", async ({ browser }) => {
    const service = addApiCalls(await startService(serviceBinary, dist));
    try {
      const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
      for (const [language, written] of [
        ["hu", "250\u00a0000"],
        ["en", "250,000"],
        ["de", "250.000"],
      ]) {
        await setLook(service, { language, theme: "light" });
        await page.goto(`${service.baseUrl}/?app=gantrell&token=${service.token}`);
        const agent = page.locator("[data-testid=roles-card]").first().getByTestId("roles-ai");
        await agent.waitFor({ timeout: 15_000 });
        await until(
          page,
          (want) => [...document.querySelectorAll("[data-testid=roles-ai]")].some((n) => n.textContent.includes(want)),
          written,
          `the ${language} interface does not write the daily limit as ${written}`,
        );
      }
      await context.close();
    } finally {
      await service.stop();
    }
  });
}
