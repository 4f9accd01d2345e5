// The catalog's notice in the frame against a real service: a vault folder that holds the vault's
// key file but no "catalog.db" (deleted beside it) starts without making a new catalog, tells the
// user so, answers 503 where the catalog is needed, and makes an empty catalog only when the
// banner's button is pressed. Run with `--only catalog notice`.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { acceptedTerms, startService } from "./service.mjs";

export function registerCatalogNoticeTests({ test, check, openPage, serviceBinary, dist }) {
  test("catalog notice: a deleted catalog is told and made anew, empty, only from the banner's button", async ({
    browser,
  }) => {
    const service = await startService(serviceBinary, dist, {
      prepare(home) {
        const vault = join(home, ".config", "quendrial", "vault");
        mkdirSync(vault, { recursive: true, mode: 0o700 });
        writeFileSync(join(vault, "vault-meta.json"), "{}\n", { mode: 0o600 });
      },
    });
    try {
      const catalog = join(service.configDir, "vault", "catalog.db");
      const headers = { "x-varmello-token": service.token };
      const notes = () => fetch(`${service.baseUrl}/api/notes`, { headers });
      check(!existsSync(catalog), "the start made a new catalog in place of the missing one");
      const refused = await notes();
      const refusal = await refused.json();
      check(refused.status === 503, `the notes answered ${refused.status}, not 503`);
      check(refusal.error.includes(catalog), `the refusal does not name the file: ${refusal.error}`);

      const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      const button = page.getByTestId("empty-catalog");
      await button.waitFor({ timeout: 15_000 });
      const banner = await page.getByTestId("startup-notice").textContent();
      check(banner.includes(catalog), `the banner does not name the file: ${banner}`);
      check(!existsSync(catalog), "showing the notice made a catalog");
      await button.click();
      await page.getByTestId("startup-notice").waitFor({ state: "detached", timeout: 15_000 });
      check(existsSync(catalog), "the button made no catalog");
      const listed = await notes();
      check(listed.status === 200, `the notes answered ${listed.status} after the new catalog`);
      check(JSON.stringify(await listed.json()) === "[]", "the new catalog is not empty");
      const health = await (await fetch(`${service.baseUrl}/api/health`, { headers })).json();
      check(health.notices === undefined, `the notice stayed: ${JSON.stringify(health.notices)}`);
      // The page's own console: a 503 the frame asked for at the start is expected, nothing else.
      const unexpected = problems.filter((problem) => !/503/.test(problem));
      check(unexpected.length === 0, unexpected.join("\n"));
      await context.close();
    } finally {
      await service.stop();
    }
  });
}
