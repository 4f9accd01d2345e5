// The automation studio against its own service: a rule built from a recipe in the canvas editor
// (a node's settings changed, a branch added and removed) is saved, run now, and its run log
// shows the run; the note the run made is in the service. The list and the studio are
// photographed in both themes. Run with `--only automations`.
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";
import { sidewaysProblems } from "./layout-check.mjs";

const kDesktop = { width: 1320, height: 840 };

export function registerAutomationsTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "automations";

  async function openView(browser, service) {
    const opened = await openPage(browser, kDesktop, [acceptedTerms]);
    await opened.page.goto(`${service.baseUrl}/?app=ruvellan&token=${service.token}`);
    await opened.page.getByTestId("ruvellan-view").waitFor({ timeout: 15_000 });
    return opened;
  }

  test(
    "automations: a recipe built in the canvas editor is saved, run now and its log shown",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        // An agent for the recipe's AI step below (its address is never called).
        const agent = await service.call("POST", "/api/agents", {
          name: "Auditor agent",
          provider: "ollama",
          endpoint_url: "http://127.0.0.1:9",
        });
        check(agent.status === 200, `the agent was not made: ${agent.status} ${agent.text}`);
        const { context, page, problems } = await openView(browser, service);

        // With no rules the recipes are shown; all twelve of them.
        await page.getByTestId("ru-recipes").waitFor();
        check((await page.getByTestId("ru-recipe").count()) === 12, "the twelve recipes are not offered");
        await page.locator("[data-testid=ru-recipe][data-recipe=daily_note]").click();
        await page.getByTestId("ru-studio").waitFor();
        check(
          (await page.getByTestId("ru-name").inputValue()) === "Daily focus note",
          "the recipe did not fill the name",
        );

        // The trigger node: the watcher's folder picker opens, and Escape closes it, not the studio.
        await page.getByTestId("ru-node-trigger").click();
        await page.locator("[data-testid=ru-trigger][data-kind=watch]").click();
        await page.getByTestId("ru-watch-pick").click();
        await page.getByTestId("file-picker").waitFor();
        await page.keyboard.press("Escape");
        await page.getByTestId("file-picker").waitFor({ state: "detached" });
        check(await page.getByTestId("ru-studio").isVisible(), "Escape in the picker closed the studio");
        // Then a manual rule.
        await page.locator("[data-testid=ru-trigger][data-kind=manual]").click();
        const scenario = await page.getByTestId("ru-scenario").textContent();
        check(scenario.startsWith("When triggered manually"), `the scenario reads "${scenario}"`);

        // A branch added and removed again; then the note step's title edited.
        await page.getByTestId("ru-node-add").click();
        check((await page.getByTestId("ru-node-step").count()) === 2, "the branch was not added");
        await page.getByTestId("ru-step-remove").click();
        check((await page.getByTestId("ru-node-step").count()) === 1, "the branch was not removed");
        await page.locator("[data-testid=ru-node-step][data-index='0']").click();
        await page.getByTestId("ru-step-text").fill("Focus for {{trigger_source}}");
        await page.getByTestId("ru-name").fill("Focus note");
        await page.getByTestId("ru-save").click();
        await page.getByTestId("ru-studio").waitFor({ state: "detached" });

        const card = page.locator("[data-testid=ru-card][data-name='Focus note']");
        await card.waitFor();
        const stored = (await service.call("GET", "/api/automations")).json;
        check(stored.length === 1 && stored[0].trigger_kind === "manual", "the rule was not stored as manual");
        check(stored[0].actions[0].config.title === "Focus for {{trigger_source}}", "the step's title was not saved");

        await card.getByTestId("ru-run").click();
        await until(
          page,
          () => document.querySelector("[data-testid=ru-last-status]")?.textContent === "Last status: OK",
          null,
          "the run did not finish with OK",
        );
        await card.getByTestId("ru-logs").click();
        const row = card.getByTestId("ru-run-row").first();
        await row.waitFor();
        const text = await row.textContent();
        check(
          text.startsWith("OK (Manual)") && text.includes("Wendolary jegyzet létrehozva: Focus for manual"),
          `the log row reads "${text}"`,
        );
        const notes = (await service.call("GET", "/api/notes")).json;
        check(
          notes.some((n) => n.title === "Focus for manual"),
          "the run made no note",
        );

        // A recipe's AI step takes the first agent, which its step form shows.
        await page.getByTestId("ru-recipes-toggle").click();
        await page.locator("[data-testid=ru-recipe][data-recipe=agent_audit]").click();
        await page.locator("[data-testid=ru-node-step][data-index='0']").click();
        check(
          (await page.getByTestId("ru-step-agent").locator("option:checked").textContent()) === "Auditor agent",
          "the AI step does not show the agent",
        );
        await page.getByTestId("ru-save").click();
        await page.getByTestId("ru-studio").waitFor({ state: "detached" });
        const audit = (await service.call("GET", "/api/automations")).json.find(
          (a) => a.actions[0]?.kind === "agent_prompt",
        );
        check(
          audit?.actions[0].config.agent_id === agent.json.id,
          `the AI step was saved with ${JSON.stringify(audit)}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openView(browser, service);
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          const shotCard = shot.page.locator("[data-testid=ru-card][data-name='Focus note']");
          await shotCard.getByTestId("ru-logs").click();
          await shotCard.getByTestId("ru-run-row").first().waitFor();
          await shot.page.getByTestId("ru-recipes-toggle").click();
          await shot.page.screenshot({ path: join(artifacts, `automations-list-${theme}.png`) });
          await shotCard.getByTestId("ru-edit").click();
          await shot.page.getByTestId("ru-node-conditions").click();
          await shot.page.getByTestId("ru-condition-add").click();
          await shot.page.screenshot({ path: join(artifacts, `automations-studio-${theme}.png`) });
          await shot.context.close();
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "automations: an agent step offers the service's agents, starts on the first and saves the chosen one",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        for (const name of ["Planner", "Reviewer"]) {
          const made = await service.call("POST", "/api/agents", { name, provider: "ollama" });
          check(made.status === 200, `the agent ${name} was not made: ${made.status}`);
        }
        const agents = (await service.call("GET", "/api/agents")).json;
        check(agents.length >= 2, "the service lists fewer than two agents");
        const { context, page, problems } = await openView(browser, service);
        await page.getByTestId("ru-recipes").waitFor();
        await page.locator("[data-testid=ru-recipe][data-recipe=agent_audit]").click();
        await page.getByTestId("ru-studio").waitFor();
        await page.locator("[data-testid=ru-node-step][data-index='0']").click();
        const select = page.getByTestId("ru-step-agent");
        await select.waitFor();
        check((await select.inputValue()) === agents[0].id, "the recipe's step did not get the first agent");
        const last = agents[agents.length - 1];
        await select.selectOption(last.id);
        await page.getByTestId("ru-save").click();
        await page.getByTestId("ru-studio").waitFor({ state: "detached" });
        const stored = (await service.call("GET", "/api/automations")).json;
        check(
          stored.length === 1 && stored[0].actions[0].config.agent_id === last.id,
          `the step saved agent ${JSON.stringify(stored[0]?.actions[0]?.config)}`,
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
    "automations: a rule named by one very long word stays inside its card and the studio's scenario ribbon",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const word = `Long${"x".repeat(3000)}`;
        const made = await service.call("POST", "/api/automations", {
          name: word,
          description: word,
          enabled: true,
          trigger_kind: "watch",
          event_type: "folder_size_exceeds",
          watch_path: `/${word}`,
          interval_minutes: 60,
          cooldown_minutes: 15,
          condition_logic: "all",
          conditions: [],
          action_kind: "notify_in_app",
          action_config: {},
          actions: [{ kind: "notify_in_app", config: { message: word, branch_label: word } }],
        });
        check(made.status === 200, `the rule was not made: ${made.status} ${made.text.slice(0, 200)}`);
        const { context, page, problems } = await openView(browser, service);
        await page.getByTestId("ru-card").first().waitFor();
        const past = await sidewaysProblems(page, "[data-testid=ru-card]");
        check(past.length === 0, `the rule's long texts reach past its card: ${past.join("; ")}`);
        // The studio's scenario sentence names the watched path: it breaks inside the ribbon.
        await page.getByTestId("ru-card").first().getByRole("button", { name: "Edit" }).click();
        const ribbon = page.getByTestId("ru-scenario");
        await ribbon.waitFor();
        const widths = await ribbon.evaluate((box) => [box.scrollWidth, box.clientWidth]);
        check(widths[0] <= widths[1], `the scenario sentence is ${widths[0]} px wide in a ribbon of ${widths[1]} px`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
