// The job queue view against its own service: a job made from three inputs is listed, run from
// its card (the run goes on in the service and the view follows it to the end) and its shards
// show their summaries; the workers tab lists this machine first. The view is photographed in
// both themes. Run with `--only queue`.
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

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
          () => document.querySelector("[data-testid=jq-job-status]")?.textContent === "completed",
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
          await shot.context.close();
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
