// End-to-end checks of the folder-sync view against two real services with the folder-sync
// engine on temporary HOMEs: the second takes the first one's key through the view, both show
// the other as a peer, and a file made on one appears on the other. Screenshots of the view in
// both themes at desktop and phone widths are kept as artefacts.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };
const kPhone = { width: 390, height: 844 };
// Peers find each other through multicast DNS on this machine; a first session can take a few
// sync cycles on a busy machine.
const kPeerDeadlineMs = 90_000;

export function registerSyncTests({ test, check, until, openPage, artifacts, serviceBinary, dist, acceptedInit }) {
  const headers = (service) => ({ "x-varmello-token": service.token, "content-type": "application/json" });
  // Folder sync starts only once the terms are accepted, as a user does at the gate.
  const acceptTermsOn = async (service) => {
    const status = await (await fetch(`${service.baseUrl}/api/terms/status`, { headers: headers(service) })).json();
    const answer = await fetch(`${service.baseUrl}/api/terms/accept`, {
      method: "POST",
      headers: headers(service),
      body: JSON.stringify({ terms_version: status.current_version, locale: "hu" }),
    });
    check(answer.ok, `accepting the terms answered ${answer.status}`);
  };
  const dashboard = async (service) => {
    const answer = await fetch(`${service.baseUrl}/api/sync/dashboard`, { headers: headers(service) });
    check(answer.ok, `the dashboard answered ${answer.status}`);
    return answer.json();
  };
  /** Polls a condition outside the page against a deadline. */
  const eventually = async (probe, message, timeout = kPeerDeadlineMs) => {
    const deadline = Date.now() + timeout;
    let last;
    while (Date.now() < deadline) {
      last = await probe();
      if (last) return last;
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    check(false, message);
  };
  const setTheme = async (service, theme, language = "en") => {
    const list = await (await fetch(`${service.baseUrl}/api/workspaces`, { headers: headers(service) })).json();
    const current = list.find((w) => w.id === "default") ?? list[0];
    if (!current) return;
    const answer = await fetch(`${service.baseUrl}/api/workspaces/${current.id}`, {
      method: "PUT",
      headers: headers(service),
      body: JSON.stringify({ ...current, language, theme }),
    });
    check(answer.ok, `setting the theme answered ${answer.status}`);
  };
  const openSync = async (browser, service, viewport = kDesktop) => {
    const opened = await openPage(browser, viewport, [acceptedInit]);
    await opened.page.goto(`${service.baseUrl}/?token=${service.token}`);
    await opened.page.getByTestId("commander").waitFor();
    // the palette finds the module by its name
    await opened.page.keyboard.press("Control+Shift+P");
    await opened.page.locator(".palette-input").fill("Dunmerel");
    await opened.page.locator('.palette-row.active[data-command="cmd-app-sync"]').waitFor();
    await opened.page.locator(".palette-input").press("Enter");
    await until(
      opened.page,
      () => document.querySelector(".module-area")?.getAttribute("data-module") === "sync",
      null,
      "the palette did not open the sync view",
    );
    await opened.page.locator('[data-testid=sync-view][data-loading="0"]').waitFor();
    return opened;
  };
  const onlinePeer = (page, message) =>
    until(
      page,
      () => document.querySelector('[data-testid=sync-peer][data-online="1"]') !== null,
      null,
      message,
      kPeerDeadlineMs,
    );

  test(
    "sync view: two services with one key show each other as peers and a file made on one appears on the other",
    async ({ browser }) => {
      const env = (name) => ({
        VARMELLO_NETWORK_MODE: "local_only",
        VARMELLO_DEVICE_NAME: name,
        VARMELLO_SYNC_INTERVAL_SECS: "3",
      });
      const first = await startService(serviceBinary, dist, { sync: true, env: env("Anna laptop") });
      const second = await startService(serviceBinary, dist, { sync: true, env: env("Bela desk") });
      try {
        await acceptTermsOn(first);
        await acceptTermsOn(second);
        const firstBoard = await dashboard(first);
        check(
          typeof firstBoard.key === "string" && firstBoard.key.startsWith("VL-"),
          `the first service has no sync key: ${firstBoard.key}`,
        );
        for (const service of [first, second]) await setTheme(service, "light");

        // The second machine takes the first one's key through the key form.
        const { context, page, problems } = await openSync(browser, second);
        check((await page.getByTestId("sync-key").innerText()).includes("•"), "the key is not hidden at first");
        await page.getByTestId("sync-no-peers").waitFor();
        // the engine's state reads whole in its figure ("Online — waiting for a peer" was cut short)
        const state = page.getByTestId("sync-state").locator(".sync-figure-value");
        const cut = await state.evaluate((element) => element.scrollWidth > element.clientWidth);
        check(!cut, `the state figure cuts its value: ${await state.innerText()}`);
        await page.getByTestId("sync-key-enter").click();
        await page.getByTestId("sync-key-input").fill(`  ${firstBoard.key}  `);
        await page.getByTestId("sync-key-save").click();
        await page.getByTestId("sync-key-form").waitFor({ state: "detached" });
        await page.getByTestId("sync-key-reveal").click();
        await until(
          page,
          (key) => document.querySelector("[data-testid=sync-key]")?.textContent === key,
          firstBoard.key,
          "the second service does not show the first one's key",
        );
        await onlinePeer(page, "the second service's view never showed the first one as an online peer");
        check(
          (await page.getByTestId("sync-peer").first().innerText()).includes("Anna laptop"),
          "the peer card does not name the first machine",
        );

        const other = await openSync(browser, first);
        await onlinePeer(other.page, "the first service's view never showed the second one as an online peer");
        check(
          (await other.page.getByTestId("sync-peer").first().innerText()).includes("Bela desk"),
          "the first machine's peer card does not name the second one",
        );
        await until(
          other.page,
          () => document.querySelector("[data-testid=sync-peer-count]")?.textContent?.includes("1 / 1"),
          null,
          "the figures do not count one peer online",
        );

        // A file made on the first machine reaches the second one's disk and its files tab.
        const firstDir = firstBoard.sync_dir;
        const secondDir = (await dashboard(second)).sync_dir;
        mkdirSync(join(firstDir, "Reports"), { recursive: true });
        writeFileSync(join(firstDir, "Reports", "made-on-anna.txt"), "quarterly figures\n");
        await eventually(
          () => existsSync(join(secondDir, "Reports", "made-on-anna.txt")),
          "the file made on the first machine never reached the second",
        );
        check(
          readFileSync(join(secondDir, "Reports", "made-on-anna.txt"), "utf8") === "quarterly figures\n",
          "the file arrived with other content",
        );
        await page.getByTestId("sync-tab-files").click();
        await until(
          page,
          () => document.querySelector('[data-testid=sync-file][data-path="Reports/made-on-anna.txt"]') !== null,
          null,
          "the files tab does not list the file",
          30_000,
        );
        await page.getByTestId("sync-files-path").fill("REPORTS/");
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=sync-file]")].every((row) =>
              row.getAttribute("data-path").startsWith("Reports/"),
            ),
          null,
          "the path filter keeps other files",
        );

        // A folder made from the second machine's view reaches the first machine.
        await page.getByTestId("sync-tab-folders").click();
        await page.getByTestId("sync-new-folder-name").fill("Photos");
        await page.getByTestId("sync-new-folder-create").click();
        await page.locator('[data-testid=sync-folder][data-name="Photos"]').waitFor({ timeout: 15_000 });
        check(existsSync(join(secondDir, "Photos")), "the new folder is not on the second machine's disk");
        writeFileSync(join(secondDir, "Photos", "beach.jpg"), "not really a picture");
        await eventually(
          () => existsSync(join(firstDir, "Photos", "beach.jpg")),
          "a file of the folder made in the view never reached the first machine",
        );

        // A blank folder name is refused by the service and its message shows.
        await page.getByTestId("sync-new-folder-name").fill("..");
        await page.getByTestId("sync-new-folder-create").click();
        await page.getByTestId("sync-error").waitFor({ timeout: 15_000 });

        await other.page.getByTestId("sync-tab-folders").click();
        await other.page.locator('[data-testid=sync-folder][data-name="Photos"]').waitFor({ timeout: 30_000 });
        // the refused folder name is the one failure answer the browser logs
        const unexpected = problems.filter((line) => !line.includes("status of 400"));
        check(unexpected.length === 0, unexpected.join("\n"));
        check(other.problems.length === 0, other.problems.join("\n"));
        await other.context.close();
        await context.close();

        // Screenshots: overview, folders and files, light and dark, desktop and phone.
        for (const [label, viewport] of [
          ["desktop", kDesktop],
          ["phone", kPhone],
        ]) {
          for (const theme of ["light", "dark"]) {
            await setTheme(second, theme, theme === "dark" ? "hu" : "en");
            const shot = await openSync(browser, second, viewport);
            await until(
              shot.page,
              (t) => document.documentElement.dataset.theme === t,
              theme,
              `the ${theme} theme did not apply`,
            );
            await onlinePeer(shot.page, "the peer is not shown online for the screenshot");
            await shot.page.screenshot({
              path: join(artifacts, `sync-overview-${theme}-${label}.png`),
              fullPage: label === "phone",
            });
            // the tab row at the top of the view, as the user scrolls to it on a phone
            const toTabs = () =>
              shot.page.evaluate(() => document.querySelector(".sync-tabs")?.scrollIntoView({ block: "start" }));
            await shot.page.getByTestId("sync-tab-folders").click();
            await shot.page.locator('[data-testid=sync-folder][data-name="Photos"]').waitFor();
            await toTabs();
            await shot.page.screenshot({ path: join(artifacts, `sync-folders-${theme}-${label}.png`) });
            await shot.page.getByTestId("sync-tab-files").click();
            await shot.page.locator("[data-testid=sync-file]").first().waitFor();
            await toTabs();
            await shot.page.screenshot({ path: join(artifacts, `sync-files-${theme}-${label}.png`) });
            check(shot.problems.length === 0, shot.problems.join("\n"));
            await shot.context.close();
          }
        }
      } finally {
        await second.stop();
        await first.stop();
      }
    },
    { group: "sync-view" },
  );
}
