// End-to-end checks of the system monitor view against the real service: the live snapshot
// moves the history charts over ten seconds, the drill-down lists processes, and screenshots of
// the view in both themes are kept as artefacts.
import { join } from "node:path";

export function registerMonitorTests({ test, check, until, openPage, artifacts, acceptedInit, resetWorkspace }) {
  test(
    "monitor: the charts move over 10 s; processes drill-down; screenshots in both themes",
    async ({ browser, service }) => {
      await resetWorkspace(service);
      const { context, page, problems } = await openPage(browser, { width: 1320, height: 900 }, [acceptedInit]);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("commander").waitFor();
      await page.keyboard.press("Control+Shift+P");
      await page.locator(".palette-input").fill("kelvastrope");
      await page.locator('.palette-row.active[data-command="cmd-app-kelvastrope"]').waitFor();
      await page.locator(".palette-input").press("Enter");
      await page.getByTestId("monitor-view").waitFor();
      await page.getByTestId("monitor-side-cpu").click();
      const points = () => page.locator('[data-testid="monitor-chart"] polyline').getAttribute("points");
      await until(
        page,
        () =>
          (document.querySelector('[data-testid="monitor-chart"] polyline')?.getAttribute("points") ?? "").split(" ")
            .length >= 2,
        null,
        "the chart has no two samples",
        20_000,
      );
      const first = await points();
      const started = Date.now();
      // Ten seconds of 2.5 s refreshes: at least four more samples, and the line has moved.
      await until(
        page,
        (before) => {
          const now = document.querySelector('[data-testid="monitor-chart"] polyline')?.getAttribute("points") ?? "";
          return now.split(" ").length >= before.split(" ").length + 4;
        },
        first,
        "the chart did not gain four samples",
        30_000,
      );
      const later = await points();
      check(Date.now() - started >= 7_000, "samples came faster than the 2.5 s refresh");
      check(later !== first, "the chart did not move");
      await page.getByTestId("monitor-side-ram").click();
      await page.screenshot({ path: join(artifacts, "monitor-light.png"), fullPage: true });

      await page.getByTestId("monitor-cpu").click();
      await page.getByTestId("monitor-drill").waitFor();
      await page.getByTestId("monitor-process-row").first().waitFor({ timeout: 20_000 });
      await page.getByTestId("theme-toggle").click();
      await until(page, () => document.documentElement.dataset.theme === "dark", null, "the theme did not switch");
      await page.screenshot({ path: join(artifacts, "monitor-dark.png"), fullPage: true });

      await page.getByTestId("monitor-tab-security").click();
      await until(
        page,
        () => document.querySelectorAll('[data-testid="monitor-sensor"]').length === 4,
        null,
        "no four sensors",
        15_000,
      );
      // Switching protection off asks first; cancelling keeps it on.
      await page.getByTestId("monitor-security-master").click();
      await page.getByTestId("monitor-confirm-off").waitFor();
      await page.getByTestId("monitor-confirm-off").getByRole("button", { name: "Cancel" }).click();
      check(await page.getByTestId("monitor-security-master").isChecked(), "cancelling switched protection off");
      await page.getByTestId("monitor-tab-software").click();
      await page.getByTestId("monitor-software-item").first().waitFor({ timeout: 15_000 });
      await page.screenshot({ path: join(artifacts, "monitor-software-dark.png"), fullPage: true });
      check(problems.length === 0, problems.join("\n"));
      await context.close();
    },
    { group: "monitor" },
  );
}
