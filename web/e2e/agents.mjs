// The agents and models views against their own service and a loopback server speaking the
// Ollama API: an agent registered and dispatched from the view answers, its answer stands in the
// project's chat room, its "- [ ]" lines become tasks (once, however often the button is
// pressed), a workflow edited row by row is saved, reloaded and run, a squad of chosen members
// is dispatched, the MCP tab makes an agent's own token whose snippets name the service's own
// address (the token opens the MCP endpoint only, until it is revoked), and the model catalogue is
// judged and photographed in both themes. Run with `--only agents`.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";
import { layoutProblems, sidewaysProblems } from "./layout-check.mjs";

const kDesktop = { width: 1320, height: 840 };

/** A model server on 127.0.0.1 answering Ollama's generate call with a plan of two tasks. */
async function startFakeOllama() {
  const prompts = [];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      if (request.url !== "/api/generate") {
        response.writeHead(404).end();
        return;
      }
      const { prompt } = JSON.parse(body);
      prompts.push(prompt);
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ response: `# Terv: ${prompt}\n- [ ] Vázlat megírása\n- [ ] Képek kiválasztása` }));
    });
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return { url: `http://127.0.0.1:${server.address().port}`, prompts, close: () => server.close() };
}

export function registerAgentsTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "agents";

  async function openView(browser, service, id, testId) {
    const opened = await openPage(browser, kDesktop, [acceptedTerms]);
    opened.page.on("dialog", (dialog) => void dialog.accept());
    await opened.page.goto(`${service.baseUrl}/?app=${id}&token=${service.token}`);
    await opened.page.getByTestId(testId).waitFor({ timeout: 15_000 });
    return opened;
  }

  test(
    "agents: an agent dispatched from the view answers into the project's chat room and its reply becomes tasks once",
    async ({ browser }) => {
      // A home with a Hugging Face hub model and a project folder holding agent instructions.
      const prepare = (home) => {
        const blobs = join(home, ".cache/huggingface/hub/models--Qwen--Qwen2.5-0.5B-Instruct/blobs");
        mkdirSync(blobs, { recursive: true });
        writeFileSync(join(blobs, "weights"), "x".repeat(4096));
        mkdirSync(join(home, "Projects/site"), { recursive: true });
        writeFileSync(join(home, "Projects/site/AGENTS.md"), "# Agents\nRun the tests first.\n");
        return {};
      };
      const service = addApiCalls(await startService(serviceBinary, dist, { prepare }));
      const ollama = await startFakeOllama();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const project = (await service.call("POST", "/api/projects", { name: "Launch" })).json;
        const { context, page, problems } = await openView(browser, service, "thaddrien", "thaddrien-view");

        const toastSays = (text, message) =>
          until(page, (wanted) => document.body.textContent.includes(wanted), text, message);

        // The scan at mount finds the hub model and the instructions file; a local model is
        // dispatched through an agent made for it, the same one the second time.
        await until(
          page,
          () => document.querySelector("[data-testid=ag-counter-files]")?.textContent === "1",
          null,
          "the scan at mount did not count the workspace file",
        );
        await page.getByTestId("ag-tab-files").click();
        await page.locator("[data-testid=ag-workspace-file]", { hasText: "AGENTS.md" }).waitFor();
        await page.getByTestId("ag-tab-models").click();
        const hubModel = page.locator("[data-testid=ag-local-model][data-name='Qwen/Qwen2.5-0.5B-Instruct']");
        await hubModel.getByTestId("ag-model-dispatch").click();
        await page.getByTestId("ag-dispatch").waitFor();
        const modelAgentId = "agent_huggingface_Qwen_Qwen2_5_0_5B_Instruct";
        check(
          (await page.getByTestId("ag-dispatch-agent").inputValue()) === modelAgentId,
          "the local model's agent is not the dispatch target",
        );
        await page.getByTestId("ag-tab-models").click();
        await hubModel.getByTestId("ag-model-dispatch").click();
        await page.getByTestId("ag-dispatch").waitFor();
        const modelAgents = (await service.call("GET", "/api/agents")).json.filter((a) =>
          a.model_name.startsWith("Qwen/Qwen2.5-0.5B"),
        );
        check(
          modelAgents.length === 1 && modelAgents[0].id === modelAgentId && modelAgents[0].provider === "mlx",
          `the local model's agents ${JSON.stringify(modelAgents)}`,
        );
        await page.getByTestId("ag-tab-overview").click();

        await page.getByTestId("ag-name").fill("Local planner");
        await page.getByTestId("ag-provider").selectOption("ollama");
        await page.getByTestId("ag-endpoint").fill(ollama.url);
        await page.getByTestId("ag-save").click();
        await page.locator("[data-testid=ag-agent][data-name='Local planner']").waitFor();
        await toastSays("Saved agent: Local planner", "the saved agent was not reported");
        const planner = (await service.call("GET", "/api/agents")).json.find((a) => a.name === "Local planner");

        await page.getByTestId("ag-tab-sessions").click();
        await page.getByTestId("ag-dispatch-agent").selectOption(planner.id);
        await page.getByTestId("ag-dispatch-project").selectOption(project.id);
        await page.getByTestId("ag-template").first().click();
        check((await page.getByTestId("ag-prompt").inputValue()).includes('"- [ ] "'), "the task-list template");
        await page.getByTestId("ag-prompt").fill("Plan the launch page");
        await page.getByTestId("ag-send").click();
        await page.locator("[data-testid=ag-session][data-status=completed]").waitFor({ timeout: 20_000 });
        check(
          ollama.prompts.length === 1 && ollama.prompts[0] === "Plan the launch page",
          `the model saw ${ollama.prompts}`,
        );

        const sessions = (await service.call("GET", `/api/agent-sessions?project_id=${project.id}`)).json;
        check(sessions.length === 1, `${sessions.length} sessions`);
        const messages = (await service.call("GET", `/api/talk/channels/${sessions[0].talk_channel_id}/messages`)).json;
        check(
          messages.some((m) => m.kind === "agent_response" && m.body.includes("Vázlat megírása")),
          "the answer is not in the project's chat room",
        );

        await page.getByTestId("ag-ingest").click();
        await page.locator("[data-testid=ag-session][data-status=ingested]").waitFor();
        await page.getByTestId("ag-ingest").click();
        await toastSays("0 tasks ingested into Haldervinor", "the second ingestion was not reported");
        // The answer box as edited is what a further ingestion takes; an empty one sends nothing.
        await page.getByTestId("ag-answer").fill("- [ ] Sajtóanyag");
        await page.getByTestId("ag-ingest").click();
        await toastSays("1 tasks ingested into Haldervinor", "the edited answer was not ingested");
        await page.getByTestId("ag-answer").fill("  ");
        await page.getByTestId("ag-ingest").click();
        await toastSays("Enter at least one line.", "a blank answer was not refused");
        const stored = (await service.call("GET", "/api/projects")).json.find((p) => p.id === project.id);
        const titles = stored.tasks.map((t) => t.title).sort();
        check(
          JSON.stringify(titles) === JSON.stringify(["Képek kiválasztása", "Sajtóanyag", "Vázlat megírása"]),
          `tasks ${JSON.stringify(titles)}`,
        );

        // A workflow edited row by row: the first step renamed, a third added as a tool step.
        await page.getByTestId("ag-tab-workflows").click();
        const rows = page.getByTestId("ag-step");
        check((await rows.count()) === 2, "the workflow form does not start with two steps");
        check(
          (await rows.nth(1).getByTestId("ag-step-name").inputValue()) === "Human Approval",
          "the second starting step is not the human gate",
        );
        await rows.nth(0).getByTestId("ag-step-name").fill("Build");
        await page.getByTestId("ag-step-add").click();
        check((await rows.nth(2).getByTestId("ag-step-name").inputValue()) === "Step 3", "the new step is not Step 3");
        await rows.nth(2).getByTestId("ag-step-name").fill("Ship");
        await rows.nth(2).getByTestId("ag-step-kind").selectOption("tool");
        await page.getByTestId("ag-step-add").click();
        await rows.nth(3).getByTestId("ag-step-remove").click();
        check((await rows.count()) === 3, "a removed step row stayed");
        await page.getByTestId("ag-workflow-name").fill("Release");
        await page.getByTestId("ag-workflow-save").click();
        await toastSays("Workflow saved: Release", "the workflow save was not reported");
        check((await page.getByTestId("ag-workflow-name").inputValue()) === "", "the workflow name was not cleared");
        check((await rows.count()) === 3, "the steps did not stay in the form after the save");
        const savedFlow = (await service.call("GET", "/api/agents/workflows")).json.find((w) => w.name === "Release");
        check(
          JSON.stringify(savedFlow?.steps.map((step) => [step.name, step.kind])) ===
            JSON.stringify([
              ["Build", "agent"],
              ["Human Approval", "human_gate"],
              ["Ship", "tool"],
            ]),
          `the stored steps ${JSON.stringify(savedFlow?.steps)}`,
        );
        const flowSummary = "1. Build (Agent) → 2. Human Approval (Human gate) → 3. Ship (Tool)";
        await page.reload();
        await page.getByTestId("ag-tab-workflows").click();
        const flowCard = page.locator("[data-testid=ag-workflow][data-name=Release]");
        check(
          (await flowCard.getByTestId("ag-workflow-summary").textContent()) === flowSummary,
          "the reloaded workflow card does not show its three steps",
        );
        await flowCard.getByTestId("ag-workflow-run").click();
        await toastSays("Ran Release", "the workflow run was not reported");
        await until(
          page,
          () =>
            document.querySelector("[data-testid=ag-workflow][data-name=Release] [data-testid=ag-workflow-status]")
              ?.textContent === "Completed",
          null,
          "the workflow run was not recorded",
        );
        const rooms = (await service.call("GET", "/api/talk/channels")).json;
        const runMessages = (await service.call("GET", `/api/talk/channels/${rooms[0].id}/messages`)).json;
        check(
          runMessages.some((m) => m.body === "Workflow lefutott (3 lépés): Build → Human Approval → Ship"),
          "the workflow run's summary is not in the chat",
        );
        await page.getByTestId("ag-protocol-name").fill("Guard trip");
        await page.getByTestId("ag-protocol-save").click();
        await toastSays("Protocol saved: Guard trip", "the protocol save was not reported");
        await page.locator("[data-testid=ag-protocol][data-name='Guard trip']").waitFor();

        // A cloud provider becomes an agent; the key is not kept while the vault is locked.
        await page.getByTestId("ag-tab-providers").click();
        await page.getByTestId("ag-cloud-provider").selectOption("groq_free");
        check(
          (await page.getByTestId("ag-cloud-model").inputValue()) === "llama-3.3-70b-versatile",
          "choosing Groq did not set its default model",
        );
        await page.getByTestId("ag-cloud-key").fill("gsk-test-key");
        await page.getByTestId("ag-cloud-connect").click();
        await page.getByTestId("ag-cloud-note").waitFor();
        check((await page.getByTestId("ag-cloud-key").inputValue()) === "", "the key field was not cleared");
        const groq = (await service.call("GET", "/api/agents")).json.find((a) => a.id === "agt_groq_free");
        check(groq && !JSON.stringify(groq).includes("gsk-test-key"), "the Groq agent is missing or holds the key");
        await page.getByTestId("ag-tab-overview").click();
        await page.locator("[data-testid=ag-agent][data-name='Groq Free Tier (Ultra-Fast)']").waitFor();

        // The studio adds a marketplace tool to the first agent's blueprint and saves it; the
        // capabilities node counts it.
        await page.getByTestId("ag-tab-studio").click();
        const capabilities = page.locator("[data-testid=ag-studio-node][data-node=capabilities]");
        await capabilities.waitFor();
        const capabilitiesBefore = Number(await capabilities.getByTestId("ag-studio-node-value").textContent());
        await page.locator("[data-testid=ag-studio-node][data-node=guardrails]").click();
        check(
          (await page.getByTestId("ag-market-category").inputValue()) === "guardrails",
          "the guardrails node did not set the marketplace filter",
        );
        await page.getByTestId("ag-market-category").selectOption("tools");
        await until(
          page,
          () => document.querySelector("[data-testid=ag-market-count]")?.textContent === "4",
          null,
          "the tools filter did not give four items",
        );
        const studioAgent = await page.getByTestId("ag-studio-agent").inputValue();
        await page.locator("[data-testid=ag-pillar][data-pillar=tools]").waitFor();
        await page.getByTestId("ag-market-item").first().getByRole("button").click();
        await page.locator("[data-testid=ag-pillar][data-pillar=tools] .ag-chip").first().waitFor();
        check(
          Number(await capabilities.getByTestId("ag-studio-node-value").textContent()) === capabilitiesBefore + 1,
          "the capabilities node did not count the added tool",
        );
        await page.getByTestId("ag-studio-save").click();
        let savedTools = [];
        for (const deadline = Date.now() + 30_000; Date.now() < deadline;) {
          savedTools = (await service.call("GET", `/api/agents/${studioAgent}/blueprint`)).json.tools;
          if (savedTools.includes("tool:shell_read_only")) break;
          await page.waitForTimeout(100);
        }
        check(savedTools.includes("tool:shell_read_only"), `the saved blueprint's tools ${JSON.stringify(savedTools)}`);

        // A squad of chosen members under the planner, dispatched from its card.
        await page.getByTestId("ag-tab-squads").click();
        await page.getByTestId("ag-squad-name").fill("Launch crew");
        await page.getByTestId("ag-squad-leader").selectOption(planner.id);
        await page.getByTestId("ag-squad-strategy").selectOption("sequential");
        const plannerChip = page.locator(`[data-testid=ag-squad-member][data-id='${planner.id}']`);
        const groqChip = page.locator("[data-testid=ag-squad-member][data-id='agt_groq_free']");
        await plannerChip.click();
        await groqChip.click();
        await groqChip.click();
        check(
          (await plannerChip.getAttribute("aria-pressed")) === "true" &&
            (await groqChip.getAttribute("aria-pressed")) === "false",
          "the member chips did not toggle",
        );
        await page.getByTestId("ag-squad-save").click();
        await toastSays("Squad saved: Launch crew", "the squad save was not reported");
        check(
          (await page.locator("[data-testid=ag-squad-member][aria-pressed=true]").count()) === 0,
          "the members were not cleared after the save",
        );
        const crew = page.locator("[data-testid=ag-squad][data-name='Launch crew']");
        check(
          (await crew.getByTestId("ag-squad-member-names").textContent()) === "Local planner" &&
            (await crew.getByTestId("ag-squad-leader-name").textContent()) === "Local planner",
          "the squad card does not name its leader and member",
        );
        const storedCrew = (await service.call("GET", "/api/agents/squads")).json.find((q) => q.name === "Launch crew");
        check(
          JSON.stringify(storedCrew?.member_agent_ids) === JSON.stringify([planner.id]) &&
            storedCrew.strategy === "sequential",
          `the stored squad ${JSON.stringify(storedCrew)}`,
        );
        await page.getByTestId("ag-squad-name").fill("Lone wolf");
        await page.getByTestId("ag-squad-save").click();
        await until(
          page,
          () =>
            document.querySelector("[data-testid=ag-squad][data-name='Lone wolf'] [data-testid=ag-squad-member-names]")
              ?.textContent === "Solo leader",
          null,
          "a squad without members is not a solo leader",
        );
        await crew.getByTestId("ag-squad-send").click();
        check(ollama.prompts.length === 1, "a blank squad prompt was sent");
        await crew.getByTestId("ag-squad-prompt").fill("Write the release notes");
        await crew.getByTestId("ag-squad-send").click();
        await toastSays("Dispatched Launch crew", "the squad dispatch was not reported");
        check((await crew.getByTestId("ag-squad-prompt").inputValue()) === "", "the squad prompt was not cleared");
        check(
          ollama.prompts.length === 2 &&
            ollama.prompts[1].startsWith("[SQUAD: Launch crew") &&
            ollama.prompts[1].endsWith("Write the release notes"),
          `the squad's leader saw ${ollama.prompts[1]}`,
        );
        const squadSession = (await service.call("GET", "/api/agent-sessions")).json.find(
          (entry) => entry.title === "Squad: Launch crew",
        );
        check(squadSession?.status === "completed", `the squad session ${JSON.stringify(squadSession)}`);

        // Discovery writes the known agent tools into the registry (nothing is deleted).
        await page.getByTestId("ag-tab-overview").click();
        await page.getByTestId("ag-discover").click();
        await page.locator("[data-testid=ag-agent][data-name='OpenAI Codex']").waitFor({ timeout: 20_000 });
        await page.locator("[data-testid=ag-agent][data-name='Local planner']").waitFor();
        await page.getByTestId("ag-chip-ready").click();
        await page.locator("[data-testid=ag-agent][data-name='OpenAI Codex']").waitFor({ state: "detached" });
        check(
          (await page
            .locator("[data-testid=ag-agent][data-name='Local planner'] [data-testid=ag-badge]")
            .textContent()) === "Active (Live)",
          "the ready chip hid the available planner or its badge is wrong",
        );
        await page.getByTestId("ag-agent-search").fill("no such agent");
        await page.locator("[data-testid=ag-agent]").first().waitFor({ state: "detached" });
        await page.getByTestId("ag-agent-search").fill("");
        await page.getByTestId("ag-chip-all").click();

        // The MCP tab makes an agent's own token and the settings that carry it; the token opens
        // the MCP endpoint and no other route, and stops opening it once revoked.
        await page.getByTestId("ag-tab-mcp").click();
        await page.getByTestId("ag-mcp-agent").fill("e2e-agent");
        await page.getByTestId("ag-mcp-issue").click();
        await page.locator("[data-testid=ag-mcp-token-row][data-agent=e2e-agent]").waitFor();
        const snippet = await page.getByTestId("ag-mcp-snippet").first().textContent();
        check(snippet.includes(`${service.baseUrl}/mcp`), `the MCP snippet names ${snippet}`);
        check(
          (await page.getByTestId("ag-mcp-token").textContent()) === "••••••••" &&
            !(await page.getByTestId("ag-mcp-config").textContent()).includes("qmcp_"),
          "the MCP tab shows the token before it is asked",
        );
        await page.getByTestId("ag-mcp-token-toggle").click();
        const agentToken = await page.getByTestId("ag-mcp-token").textContent();
        check(
          agentToken.startsWith("qmcp_") && agentToken !== service.token,
          `the MCP tab shows ${agentToken} as the agent's token`,
        );
        check(
          (await page.getByTestId("ag-mcp-config").textContent()).includes(agentToken),
          "the client settings do not carry the agent's token",
        );
        const asAgent = (path, init = {}) =>
          fetch(`${service.baseUrl}${path}`, {
            ...init,
            headers: { authorization: `Bearer ${agentToken}`, "content-type": "application/json" },
          });
        const ping = () => asAgent("/mcp", { method: "POST", body: '{"jsonrpc":"2.0","id":1,"method":"ping"}' });
        check((await ping()).status === 200, "the agent's token does not open the MCP endpoint");
        check((await asAgent("/api/health")).status === 401, "the agent's token opens another route");
        // The first client's hint is in the interface's language (English here).
        const hint = await page.getByTestId("ag-mcp-client-hint").textContent();
        check(hint === "Paste into ~/.gemini/antigravity/mcp_config.json:", `the client hint reads "${hint}"`);
        await page.getByTestId("ag-tab-governance").click();
        await page.getByTestId("ag-governance-advisory").waitFor();
        const masked = await page.getByTestId("ag-governance-snippet").first().textContent();
        check(!masked.includes(agentToken), "the governance snippets are masked until asked");
        await page.getByTestId("ag-snippets-reveal").click();
        await until(
          page,
          (token) => document.querySelector("[data-testid=ag-governance-snippet]")?.textContent.includes(token),
          agentToken,
          "the governance snippets did not show the token when asked",
        );
        await page.getByTestId("ag-tab-mcp").click();
        await page
          .locator("[data-testid=ag-mcp-token-row][data-agent=e2e-agent] [data-testid=ag-mcp-token-revoke]")
          .click();
        await page.locator("[data-testid=ag-mcp-token-row][data-agent=e2e-agent]").waitFor({ state: "detached" });
        check((await ping()).status === 401, "a revoked token still opens the MCP endpoint");
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const agents = await openView(browser, service, "thaddrien", "thaddrien-view");
          await agents.page.locator("[data-testid=ag-agent]").first().waitFor();
          await agents.page.screenshot({ path: join(artifacts, `agents-${theme}.png`) });
          await agents.page.getByTestId("ag-tab-sessions").click();
          await agents.page.locator("[data-testid=ag-session]").first().waitFor();
          await agents.page.screenshot({ path: join(artifacts, `agents-sessions-${theme}.png`) });
          const panels = [
            ["models", "ag-local-model"],
            ["files", "ag-workspace-file"],
            ["mcp", "ag-mcp-issue"],
            ["providers", "ag-cloud-card"],
            ["studio", "ag-studio-node"],
            ["squads", "ag-squad"],
            ["workflows", "ag-workflow"],
          ];
          for (const [tab, ready] of panels) {
            await agents.page.getByTestId(`ag-tab-${tab}`).click();
            await agents.page.getByTestId(ready).first().waitFor();
            await agents.page.screenshot({ path: join(artifacts, `agents-${tab}-${theme}.png`) });
          }
          await agents.context.close();
          const models = await openView(browser, service, "ustervane", "ustervane-view");
          await models.page.locator("[data-testid=md-model]").first().waitFor();
          await models.page.screenshot({ path: join(artifacts, `models-${theme}.png`) });
          await models.context.close();
        }
      } finally {
        ollama.close();
        await service.stop();
      }
    },
    { group },
  );

  test(
    "agents: the model catalogue is judged against this machine, a model is pulled and the sandbox says nothing is enforced",
    async ({ browser }) => {
      // The pull writes the model's folder under HOME: a home of the test's own.
      const home = mkdtempSync(join(tmpdir(), "quendrial-models-home-"));
      const service = addApiCalls(await startService(serviceBinary, dist, { env: { HOME: home } }));
      try {
        // A pull downloads from the model registry: the service lets it out once the terms are
        // accepted (the page's gate is passed here by its stored acceptance alone).
        const terms = await service.call("POST", "/api/terms/accept", {});
        check(terms.status === 200, `the terms were not accepted: ${terms.text}`);
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service, "ustervane", "ustervane-view");
        await page.locator("[data-testid=md-model]").first().waitFor();
        check((await page.locator("[data-testid=md-model]").count()) === 21, "not the 21 built-in models");
        const verdicts = await page.getByTestId("md-verdict").allTextContents();
        check(
          verdicts.every((v) => ["Optimal", "Tight", "Incompatible"].includes(v)),
          `verdicts ${verdicts}`,
        );
        // The service's Hungarian judgement is shown in English.
        const reasons = await page.getByTestId("md-verdict-reason").allTextContents();
        const hungarian = reasons.filter((text) => /nélkül|függőség|szükséges|szabad|elvárt|Kevés|Szoros/.test(text));
        check(reasons.length === 21 && hungarian.length === 0, `reasons left in Hungarian: ${hungarian.join(" | ")}`);
        await page.getByTestId("md-sandbox-note").waitFor();
        // The hardware panel names this machine's cores.
        check((await page.getByTestId("md-hardware").textContent()).includes("cores"), "no hardware panel");
        // Runnable-only with the incompatible filter shows nothing; clicking the pill again clears it.
        await page.locator("[data-testid=md-verdict-filter][data-verdict=incompatible]").click();
        await page.getByTestId("md-runnable").check();
        await page.getByTestId("md-empty").waitFor();
        await page.locator("[data-testid=md-verdict-filter][data-verdict=incompatible]").click();
        await page.getByTestId("md-runnable").uncheck();
        await page.locator("[data-testid=md-model]").first().waitFor();

        const card = page.locator("[data-testid=md-model][data-id='nomic-embed-text']");
        await card.getByTestId("md-pull").click();
        await until(
          page,
          () => document.querySelector("[data-testid=md-pull]:disabled") === null,
          null,
          "the pull did not end",
        );
        const pulled = (await service.call("GET", "/api/models/catalog")).json.find((m) => m.id === "nomic-embed-text");
        check(pulled.download_status === "manifest_staged", `the pull ended ${pulled.download_status}`);

        // A model of one's own with the RAM and disk fields emptied is stored with 8 GB and 4 GB.
        await page.getByTestId("md-register-open").click();
        await page.getByTestId("md-name").fill("My tuned model");
        await page.getByTestId("md-min-ram").fill("");
        await page.getByTestId("md-disk-gb").fill("");
        await page.getByTestId("md-save").click();
        await page.getByTestId("md-register").waitFor({ state: "detached" });
        check(
          (await page.locator("[data-testid=md-model]").first().getAttribute("data-name")) === "My tuned model" ||
            (await page.locator("[data-testid=md-model][data-name='My tuned model']").count()) === 1,
          "the registered model is not shown",
        );
        const mine = (await service.call("GET", "/api/models/catalog")).json.find((m) => m.name === "My tuned model");
        check(mine && mine.min_ram_gb === 8 && mine.disk_gb === 4, `the model was stored as ${JSON.stringify(mine)}`);
        await page.locator("[data-testid=md-model][data-name='My tuned model']").getByTestId("md-delete").click();
        await page.locator("[data-testid=md-model][data-name='My tuned model']").waitFor({ state: "detached" });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
        rmSync(home, { recursive: true, force: true });
      }
    },
    { group },
  );

  test(
    "agents: the agents and roles views fit a phone and an upright tablet with many agents, sessions and roles of long names",
    async ({ browser }) => {
      // A home with a hub model and an instructions file deep in a project, for rows of long paths.
      const prepare = (home) => {
        const blobs = join(home, ".cache/huggingface/hub/models--Qwen--Qwen2.5-0.5B-Instruct/blobs");
        mkdirSync(blobs, { recursive: true });
        writeFileSync(join(blobs, "weights"), "x".repeat(4096));
        const deep = join(home, "Projects/a-project-with-a-long-folder-name/service");
        mkdirSync(deep, { recursive: true });
        writeFileSync(join(deep, "AGENTS.md"), "# Agents\nRun the tests first.\n");
        return {};
      };
      const service = addApiCalls(await startService(serviceBinary, dist, { prepare }));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const long = "An agent with a remarkably long descriptive name that does not fit";
        const project = (
          await service.call("POST", "/api/projects", { name: `A project named ${"at length ".repeat(4)}` })
        ).json;
        const ids = [];
        for (let i = 0; i < 6; i++) {
          const made = await service.call("POST", "/api/agents", {
            name: `${long} ${i}`,
            provider: "ollama",
            kind: "local_llm",
            model_name: `llama3.1:70b-instruct-q4_K_M-a-long-model-tag-${i}`,
            endpoint_url: `http://127.0.0.1:9/${"path/".repeat(12)}`,
            status: "available",
            notes: "A note ".repeat(20),
          });
          check(made.status === 200, `registering an agent answered ${made.status}`);
          ids.push(made.json.id);
        }
        for (let i = 0; i < 3; i++) {
          const sent = await service.call("POST", "/api/agent-sessions/dispatch", {
            agent_id: ids[i],
            project_id: project.id,
            title: `A session title long enough to wrap round the card ${i}`,
            prompt: "Write the plan ".repeat(30),
            execute_live: false,
          });
          check(sent.status === 200, `dispatching a session answered ${sent.status}`);
        }
        await service.call("POST", "/api/agents/squads", {
          name: `A squad named ${"at length ".repeat(4)}`,
          member_agent_ids: ids.slice(0, 4),
          leader_agent_id: ids[0],
          strategy: "sequential",
          description: "Works ".repeat(20),
        });
        await service.call("POST", "/api/agents/workflows", {
          name: `A workflow named ${"at length ".repeat(4)}`,
          steps: [
            {
              id: "s1",
              name: "Research",
              kind: "agent",
              target_id: ids[0],
              instruction: "Go ".repeat(40),
              on_fail: "retry",
            },
          ],
        });
        const roles = [];
        for (let i = 0; i < 3; i++)
          roles.push(
            (
              await service.call("POST", "/api/roles", {
                name: `A role named ${"at length ".repeat(3)}${i}`,
                description: "Reads ".repeat(25),
              })
            ).json.role,
          );
        await service.call("POST", "/api/roles/assignments", {
          role_id: roles[0].id,
          subject_type: "ai_agent",
          subject_id: ids[0],
          subject_label: `${long} 0`,
        });

        const agentTabs = [
          "overview",
          "sessions",
          "models",
          "files",
          "governance",
          "mcp",
          "providers",
          "studio",
          "squads",
          "workflows",
        ];
        const roleTabs = ["matrix", "assignments", "workspaces", "history"];
        for (const [label, viewport] of [
          ["phone", { width: 390, height: 844 }],
          ["tablet", { width: 768, height: 1024 }],
        ]) {
          const { context, page, problems } = await openPage(browser, viewport, [acceptedTerms]);
          await page.goto(`${service.baseUrl}/?app=thaddrien&token=${service.token}`);
          await page.locator("[data-testid=ag-agent]").nth(5).waitFor({ timeout: 15_000 });
          for (const tab of agentTabs) {
            await page.getByTestId(`ag-tab-${tab}`).click();
            await until(
              page,
              (id) => document.querySelector(`[data-testid=ag-tab-${id}]`)?.getAttribute("aria-selected") === "true",
              tab,
              `the ${tab} tab did not open`,
            );
            if (tab === "sessions") await page.locator("[data-testid=ag-session]").nth(2).waitFor();
            if (tab === "sessions" && label === "phone") {
              // A session queued for a command-line agent: the service's stored notice, shown in
              // the page's language (the record keeps the service's own text).
              const answer = await page.getByTestId("ag-answer").first().inputValue();
              check(
                answer.startsWith(
                  "MCP session queued (ollama). A connected CLI/MCP agent (`quendrial_list_tasks` / session `",
                ) && !answer.includes("várólistán"),
                `a queued session's answer on an English page: ${answer}`,
              );
              const stored = (await service.call("GET", "/api/agent-sessions")).json;
              check(
                stored.every((session) => session.response_text.startsWith("MCP Session várólistán (ollama).")),
                "the stored answers changed",
              );
            }
            if (tab === "squads") await page.locator("[data-testid=ag-squad]").first().waitFor();
            if (tab === "models" || tab === "files") {
              // A row's path reads in lines of words, not a letter or two a line.
              const row = tab === "models" ? "ag-local-model" : "ag-workspace-file";
              await page.getByTestId(row).first().waitFor();
              const widths = await page
                .locator(`[data-testid=${row}] td.small`)
                .evaluateAll((cells) => cells.map((cell) => cell.clientWidth));
              check(
                widths.every((width) => width >= 120),
                `the ${tab} tab's paths on a ${label} are ${widths.join(", ")} px wide`,
              );
            }
            await page.screenshot({ path: join(artifacts, `agents-${label}-${tab}.png`) });
            const past = await sidewaysProblems(page, "[data-testid=thaddrien-view]");
            check(past.length === 0, `the ${tab} tab on a ${label} reaches past the view: ${past.join("; ")}`);
            const unreachable = await layoutProblems(page, "[data-testid=thaddrien-view]");
            check(unreachable.length === 0, `the ${tab} tab on a ${label}: ${unreachable.join("; ")}`);
          }
          await page.goto(`${service.baseUrl}/?app=gantrell&token=${service.token}`);
          await page.getByTestId("roles-view").waitFor({ timeout: 15_000 });
          for (const tab of roleTabs) {
            const button = page.getByTestId(`roles-tab-${tab}`);
            if ((await button.count()) === 0) continue;
            await button.click();
            await page.screenshot({ path: join(artifacts, `roles-${label}-${tab}.png`) });
            const past = await sidewaysProblems(page, "[data-testid=roles-view]");
            check(past.length === 0, `the roles' ${tab} tab on a ${label} reaches past the view: ${past.join("; ")}`);
            const unreachable = await layoutProblems(page, "[data-testid=roles-view]");
            check(unreachable.length === 0, `the roles' ${tab} tab on a ${label}: ${unreachable.join("; ")}`);
          }
          check(problems.length === 0, `the page reported: ${problems.join("; ")}`);
          await context.close();
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "agents and models: records named by one very long word stay inside their cards",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const word = `Long${"x".repeat(3000)}`;
        for (const [path, body] of [
          ["/api/agents", { name: word, provider: "ollama", endpoint_url: word, binary_path: `/${word}` }],
          ["/api/agents/squads", { name: word, member_agent_ids: [], strategy: "supervisor", shared_memory: word }],
          ["/api/models/catalog", { name: word, category: "llm", format: "mlx", dependencies: [word] }],
        ]) {
          const made = await service.call("POST", path, body);
          check(made.status === 200, `${path} answered ${made.status}: ${made.text.slice(0, 200)}`);
        }
        const { context, page, problems } = await openView(browser, service, "thaddrien", "thaddrien-view");
        await page.locator(`[data-testid=ag-agent][data-name='${word}']`).waitFor();
        for (const [tab, root] of [
          ["overview", "[data-testid=ag-agents]"],
          ["squads", "[data-testid=ag-squads]"],
        ]) {
          await page.getByTestId(`ag-tab-${tab}`).click();
          await page.locator(root).waitFor();
          if (tab === "squads") await page.getByTestId("ag-squad").first().waitFor();
          const past = await sidewaysProblems(page, root);
          check(past.length === 0, `the ${tab} tab's long name reaches past its list: ${past.join("; ")}`);
        }
        await page.goto(`${service.baseUrl}/?app=ustervane&token=${service.token}`);
        await page.getByTestId("md-catalog").waitFor({ timeout: 15_000 });
        const past = await sidewaysProblems(page, "[data-testid=md-catalog]");
        check(past.length === 0, `the model's long name reaches past its card: ${past.join("; ")}`);
        check(problems.length === 0, `the page reported: ${problems.join("; ")}`);
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
