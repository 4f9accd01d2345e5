// The job queue view against its own service: a job made from three inputs is listed, run from
// its card (the run goes on in the service and the view follows it to the end) and its shards
// show their summaries; the workers tab lists this machine first. The view is photographed in
// both themes. The create tab: a preset fills type, title and model; three files picked with the
// shared picker become the job's three shard inputs, and the community network's button names
// the escrow. A location handed over by another view (an agent card's Folder button) opens in the
// file commander, and a new job's source then starts at the commander's folder. Run with
// `--only queue`.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, scratchFolder, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

export function registerQueueTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "queue";

  test(
    "queue: a job is run from its card to the end, its shards show their summaries, workers list this machine",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const created = await service.call("POST", "/api/queue/jobs", {
          title: "Contracts",
          job_type: "photo_ai_batch",
          shard_inputs: ["shard-a", "shard-b", "shard-c"],
        });
        check(created.status === 200, `create answered ${created.status}: ${created.text}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=jorrimund&token=${service.token}`);
        await page.getByTestId("jorrimund-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("jq-job").first().waitFor();
        await page.getByTestId("jq-run").first().click();
        await until(
          page,
          () => document.querySelector("[data-testid=jq-job-status]")?.getAttribute("data-status") === "completed",
          null,
          "the job did not complete",
          // The shards run one after another in the background; a loaded machine needs longer.
          90_000,
        );
        await page.getByTestId("jq-shards-toggle").first().click();
        const summaries = await page.getByTestId("jq-shard").allInnerTexts();
        check(summaries.length === 3, `${summaries.length} shards shown`);
        check(
          summaries.every((text) => text.includes("[local_self] BLAKE3:")),
          `summaries: ${summaries.join(" | ")}`,
        );
        await page.getByTestId("jq-tab-workers").click();
        const first = await page.getByTestId("jq-worker").first().innerText();
        check(first.includes("Tier 0"), `first worker: ${first}`);

        // The create tab: a preset, three picked files, the escrow on the button.
        const folder = scratchFolder("quendrial-queue-");
        for (const name of ["a.md", "b.md", "c.md"]) writeFileSync(join(folder, name), `# ${name}\n`);
        await page.getByTestId("jq-new").click();
        await page.locator("[data-testid=jq-preset][data-type=photo_ai_batch]").click();
        check(
          (await page.getByTestId("jq-title").inputValue()) === "Photo tagging and face index",
          "the preset did not set the title",
        );
        check((await page.getByTestId("jq-type").inputValue()) === "photo_ai_batch", "the preset did not set the type");
        await page.getByTestId("jq-source").fill(folder);
        await page.getByTestId("jq-pick").click();
        const picker = page.getByTestId("file-picker");
        await picker.waitFor();
        for (const name of ["a.md", "b.md", "c.md"]) {
          await picker.locator(`[data-testid=fp-entry][data-name="${name}"]`).click();
        }
        await picker.getByTestId("fp-confirm").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=jq-file]").length === 3,
          null,
          "the three picked files are not shown",
        );
        check((await page.getByTestId("jq-count").inputValue()) === "3", "the count field does not show 3");
        check(await page.getByTestId("jq-count").isDisabled(), "the count field is editable with picked files");
        await page.getByTestId("jq-mode").selectOption("vurad_network");
        const submit = (await page.getByTestId("jq-create").innerText()).trim();
        check(submit === "Submit (7.5 VAD escrow)", `the submit button reads ${submit}`);
        await page.getByTestId("jq-mode").selectOption("own_machines");
        await page.getByTestId("jq-run-after").uncheck();
        await page.getByTestId("jq-create").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=jq-job]").length === 2,
          null,
          "the new job is not listed",
        );
        const jobs = JSON.parse((await service.call("GET", "/api/queue/jobs")).text);
        const picked = jobs.find((job) => job.title === "Photo tagging and face index");
        check(picked && picked.total_shards === 3, `jobs: ${JSON.stringify(jobs.map((job) => job.title))}`);
        check(
          picked.shards.map((shard) => shard.input_ref.split("/").pop()).join(",") === "a.md,b.md,c.md",
          `shard inputs: ${picked.shards.map((shard) => shard.input_ref).join(",")}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openPage(browser, kDesktop, [acceptedTerms]);
          await shot.page.goto(`${service.baseUrl}/?app=jorrimund&token=${service.token}`);
          await shot.page.getByTestId("jq-job").first().waitFor({ timeout: 15_000 });
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.getByTestId("jq-shards-toggle").first().click();
          await shot.page.screenshot({ path: join(artifacts, `queue-jobs-${theme}.png`) });
          await shot.page.getByTestId("jq-new").click();
          await shot.page.locator("[data-testid=jq-preset][data-type=audio_transcribe]").click();
          await shot.page.getByTestId("jq-mode").selectOption("vurad_network");
          await shot.page.screenshot({ path: join(artifacts, `queue-create-${theme}.png`) });
          await shot.context.close();
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "queue: an agent card's folder opens in the commander and a new job's source starts there",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const folder = scratchFolder("quendrial-handed-");
        mkdirSync(join(folder, "bin"));
        writeFileSync(join(folder, "bin", "folder-agent"), "#!/bin/sh\n");
        const made = await service.call("POST", "/api/agents", {
          name: "Folder agent",
          provider: "custom",
          kind: "cli",
          binary_path: join(folder, "bin", "folder-agent"),
        });
        check(made.status === 200, `the agent was not saved: ${made.status} ${made.text}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=thaddrien&token=${service.token}`);
        const card = page.locator("[data-testid=ag-agent][data-name='Folder agent']");
        await card.waitFor({ timeout: 30_000 });
        await card.getByTestId("ag-agent-folder").click();
        await page.getByTestId("commander").waitFor({ timeout: 15_000 });
        const wanted = `local://${join(folder, "bin")}`;
        await until(
          page,
          (uri) => {
            const side = document.querySelector("[data-testid=commander]")?.getAttribute("data-active-side");
            return document.querySelector(`[data-testid=pane-${side}]`)?.getAttribute("data-uri") === uri;
          },
          wanted,
          `the commander's active pane does not show ${wanted}`,
        );
        await page.locator('[data-testid=fc-row][data-name="folder-agent"]').waitFor();

        await page.keyboard.press("Control+Shift+P");
        await page.locator(".palette-input").fill("jorrimund");
        await page.locator('.palette-row.active[data-command="cmd-app-jorrimund"]').waitFor();
        await page.locator(".palette-input").press("Enter");
        await page.getByTestId("jorrimund-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("jq-new").click();
        const source = await page.getByTestId("jq-source").inputValue();
        check(source === wanted, `the new job's source is ${JSON.stringify(source)}, not the commander's folder`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "queue: the job actions and Run All report their counts; Clear Completed and enclave verification say what they did",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        for (const title of ["First", "Second"]) {
          const made = await service.call("POST", "/api/queue/jobs", {
            title,
            job_type: "photo_ai_batch",
            shard_inputs: ["shard-a", "shard-b"],
          });
          check(made.status === 200, `create answered ${made.status}: ${made.text}`);
        }
        const enclave = await service.call("POST", "/api/queue/enclaves", {
          name: "Vault room",
          provider: "quendrial_eu_enclave",
          region: "EU-DE",
          endpoint_url: "",
          hourly_vad_rate: 4,
          enabled: true,
        });
        check(enclave.status === 200, `enclave answered ${enclave.status}: ${enclave.text}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=jorrimund&token=${service.token}`);
        await page.getByTestId("jorrimund-view").waitFor({ timeout: 15_000 });
        const first = page.getByTestId("jq-job").filter({ hasText: "First" });
        await first.waitFor();

        await first.getByTestId("jq-pause").click();
        await page.getByText("Job paused.").first().waitFor();
        await first.getByTestId("jq-pause").filter({ hasText: "Resume" }).click();
        await page.getByText("Job resumed.").first().waitFor();
        await first.getByTestId("jq-retry").click();
        await page.getByText("Pending shards reset.").first().waitFor();
        await first.getByTestId("jq-dispatch").click();
        await page.getByText("Dispatched shards!").first().waitFor();

        await page.getByTestId("jq-run-all").click();
        await page.getByText("Executed 2 queue jobs!").first().waitFor({ timeout: 30_000 });
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=jq-job-status]")].filter(
              (n) => n.dataset.status === "completed",
            ).length === 2,
          null,
          "the two jobs did not complete",
          90_000,
        );
        await page.getByTestId("jq-clear").click();
        await page.getByText("Cleared 2 completed jobs.").first().waitFor();
        await until(page, () => document.querySelectorAll("[data-testid=jq-job]").length === 0, null, "jobs remain");

        // One job run from its card reports how its shards ran.
        const third = await service.call("POST", "/api/queue/jobs", {
          title: "Third",
          job_type: "photo_ai_batch",
          shard_inputs: ["shard-a"],
        });
        check(third.status === 200, `create answered ${third.status}: ${third.text}`);
        await page.getByTestId("jq-refresh").click();
        await page.getByTestId("jq-job").filter({ hasText: "Third" }).getByTestId("jq-run").click();
        await page
          .getByText(/^\d+ shards executed \(\d+ P2P, \d+ local\)\.$/)
          .first()
          .waitFor();

        await page.getByTestId("jq-tab-workers").click();
        await page.getByRole("button", { name: "Verify PQ Seal" }).click();
        await page
          .getByText(/^PQ Attestation verified \(.+ · \d+ B envelope\)\.$/)
          .first()
          .waitFor();
        // The enclave form, opened from its own button, sends its region, provider, endpoint and rate.
        await page.getByTestId("jq-enclave-open").click();
        await page.getByTestId("jq-enclave-name").fill("Basement");
        await page.getByTestId("jq-enclave-region").selectOption("EU-FI");
        await page.getByTestId("jq-enclave-provider").selectOption("intel_tdx_self");
        await page.getByTestId("jq-enclave-endpoint").fill(" https://enclave.example.org ");
        await page.getByTestId("jq-enclave-rate").fill("7");
        await page.getByTestId("jq-enclave-add").click();
        await page.getByText("Enclave registered with ML-KEM-768 keys.").first().waitFor();
        const basement = (await service.call("GET", "/api/queue/enclaves")).json.find((e) => e.name === "Basement");
        check(
          basement?.region === "EU-FI" && basement?.provider === "intel_tdx_self" && basement?.hourly_vad_rate === 7,
          `the enclave was stored as ${JSON.stringify(basement)}`,
        );
        // The form closes once the enclave is registered and opens again empty.
        await page.getByTestId("jq-enclave-form").waitFor({ state: "detached" });
        await page.getByTestId("jq-enclave-open").click();
        check((await page.getByTestId("jq-enclave-endpoint").inputValue()) === "", "the endpoint was not cleared");
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
  test(
    "queue: opened again, the view shows the jobs of its last load while the service has not answered yet",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const made = await service.call("POST", "/api/queue/jobs", {
          title: "Cached batch",
          job_type: "photo_ai_batch",
          shard_inputs: ["shard-a"],
        });
        check(made.status === 200, `create answered ${made.status}: ${made.text}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=jorrimund&token=${service.token}`);
        await page.getByTestId("jq-job").filter({ hasText: "Cached batch" }).waitFor({ timeout: 15_000 });
        // The load is over: the view has kept its lists for the next opening.
        await page.waitForFunction(() => sessionStorage.getItem("qv_vc_jorrimund_v1") !== null, null, {
          timeout: 15_000,
        });
        // The job list is held back after the reload: what shows comes from the view's cache.
        let release;
        const held = new Promise((resolve) => (release = resolve));
        let noteAsked;
        const asked = new Promise((resolve) => (noteAsked = resolve));
        // The list is read in pages (?offset=...&limit=...): every request of its path is held.
        const jobList = (url) => url.pathname === "/api/queue/jobs";
        await page.route(jobList, async (route) => {
          noteAsked();
          await held;
          await route.continue().catch(() => undefined);
        });
        await page.reload();
        await page.getByTestId("jq-job").filter({ hasText: "Cached batch" }).waitFor({ timeout: 15_000 });
        // The list was asked for and is still held: the card came from the cache.
        await asked;
        check((await page.getByTestId("jq-balance").innerText()).includes("VAD"), "the cached credits are not shown");
        release();
        await page.unroute(jobList);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
