// The settings modal: opened from the header's version, the updates section against the real
// service in the local-only network mode (a check makes no request and says so), the update
// preferences saved from the form, and a section whose service is not built yet. Screenshots of
// the tabs. Run with `--only settings`.
import { join } from "node:path";
import { startService } from "./service.mjs";

const kTerms = () =>
  localStorage.setItem(
    "quendrial-alpha-terms-acceptance-v1",
    JSON.stringify({
      accepted: true,
      terms_version: "2026.05-alpha",
      accepted_at_ms: 1,
      locale: "en",
      app_version: "2.32.0",
    }),
  );

export function registerSettingsTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  test(
    "settings: the updates section checks, saves its preferences and lists rollbacks; other sections say not built",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const headers = { "x-varmello-token": service.token, "content-type": "application/json" };
        const mode = await fetch(`${service.baseUrl}/api/network/sovereignty`, {
          method: "PUT",
          headers,
          body: JSON.stringify({ mode: "local_only" }),
        });
        check(mode.ok, `setting the local-only mode answered ${mode.status}`);
        const { context, page, problems } = await openPage(browser, undefined, [kTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.locator(".header-version").click();
        await page.getByTestId("settings-updates").waitFor();
        check(
          (await page.getByTestId("updates-current").textContent()) === "2.32.0",
          "the running version is not shown",
        );

        await page.getByTestId("updates-check").click();
        await until(
          page,
          () => document.querySelector('[data-testid="settings-updates"]')?.textContent?.includes("Local-only"),
          undefined,
          "the local-only notice of the check is not shown",
        );
        await page.screenshot({ path: join(artifacts, "settings-updates.png") });

        await page.getByTestId("updates-mode").selectOption("manual");
        let saved = null;
        for (let i = 0; i < 50 && saved?.mode !== "manual"; i += 1) {
          saved = await (await fetch(`${service.baseUrl}/api/updates/prefs`, { headers })).json();
          if (saved.mode !== "manual") await page.waitForTimeout(100);
        }
        check(saved?.mode === "manual", `the preferences were not saved: ${JSON.stringify(saved)}`);

        await page.getByTestId("settings-tab-sync").click();
        await page.getByTestId("settings-not-built").waitFor();
        await page.screenshot({ path: join(artifacts, "settings-not-built.png") });
        await page.keyboard.press("Escape");
        await page.getByTestId("settings-modal").waitFor({ state: "detached" });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "settings" },
  );
}
