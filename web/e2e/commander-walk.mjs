// A new user's walk through the file commander: the service stopping and coming back while the
// page is open, the keys that move the cursor by a page or to an end, Enter and Escape in the
// copy dialog and the picker, and a folder that cannot be read. Each step reads the page and,
// where a file moves, the disk.
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

export function registerCommanderWalkTests({
  test,
  check,
  until,
  openPage,
  artifacts,
  serviceBinary,
  dist,
  tree,
  start,
  go,
  pane,
  waitRow,
  local,
  acceptedInit,
}) {
  const cursor = (page, side) =>
    page.evaluate((s) => {
      const row = document.querySelector(`[data-testid=pane-${s}] .fc-row.fc-cursor`);
      return row ? { name: row.getAttribute("data-name"), index: Number(row.getAttribute("data-index")) } : null;
    }, side);

  test(
    "commander walk: the service stops and comes back while the page is open",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const root = tree({ "before.txt": "1", "inner/": "" });
        const hungarian = () => localStorage.setItem("varmello2-lang", "hu");
        const { context, page } = await openPage(browser, kDesktop, [acceptedInit, hungarian]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("commander").waitFor();
        await go(page, "left", root);
        // a finished copy in the transfer strip, which the service does not keep across a restart
        const headers = { "x-varmello-token": service.token, "content-type": "application/json" };
        const jobs = async () =>
          (await (await fetch(`${service.baseUrl}/api/transfers`, { headers })).json()).map((job) => job.id);
        const copied = await fetch(`${service.baseUrl}/api/transfers`, {
          method: "POST",
          headers,
          body: JSON.stringify({
            sources: [`local://${join(root, "before.txt")}`],
            dest_dir: `local://${join(root, "inner")}`,
            mode: "copy",
            verify_after_copy: false,
            conflict_policy: "overwrite",
          }),
        });
        check(copied.ok, `the copy was refused with ${copied.status}`);
        await until(
          page,
          () => document.querySelector("[data-testid=strip-status]")?.textContent === "Sikeres",
          null,
          "the finished copy is not in the transfer strip",
        );
        // The user at the window: the pointer crosses the commander before the service goes away,
        // which fetches its dialogs ahead.
        await pane(page, "left").hover();
        await until(
          page,
          () =>
            performance
              .getEntriesByType("resource")
              .some((entry) => entry.name.includes("/CommanderDialogs-") && entry.responseEnd > 0),
          null,
          "the pointer over the commander did not fetch its dialogs",
        );
        await service.restart({
          whileStopped: async () => {
            // the next poll finds the service gone: the page says so in its language
            await page.getByTestId("service-unreachable").waitFor({ timeout: 15_000 });
            const banner = await page.getByTestId("service-unreachable").innerText();
            check(banner.includes("A helyi szolgáltatás nem érhető el"), `the banner reads ${banner}`);
            check(
              (await page.getByTestId("commander").getAttribute("data-service")) === "down",
              "the panes are not marked as stale",
            );
            await pane(page, "left").locator(".fc-footer").click();
            await page.keyboard.press("Control+r");
            await until(
              page,
              () => document.querySelector("[data-testid=pane-left] [data-testid=fc-error]") !== null,
              null,
              "Ctrl+R while the service is gone shows no error",
            );
            await page.keyboard.press("F7");
            await page.getByTestId("dialog-mkdir").waitFor();
            await page.getByTestId("dialog-input").fill("new-folder");
            await page.keyboard.press("Enter");
            await page.locator("[data-testid=dialog-mkdir] .fc-dialog-error").waitFor();
            const text = await page.evaluate(() => document.body.innerText);
            check(!text.includes("Failed to fetch"), "the browser's English failure text reached the Hungarian page");
            check(
              (await page.locator("[data-testid=dialog-mkdir] .fc-dialog-error").innerText()).includes("nem érhető el"),
              "F7's failure is not in Hungarian",
            );
            await page.keyboard.press("Escape");
            await page.getByTestId("dialog-mkdir").waitFor({ state: "detached" });
            writeFileSync(join(root, "made-while-stopped.txt"), "2");
            await page.screenshot({ path: join(artifacts, "walk-service-unreachable.png") });
          },
        });
        // back: the banner goes and the pane lists its folder afresh, the new file included
        await page.getByTestId("service-unreachable").waitFor({ state: "detached", timeout: 20_000 });
        await waitRow(
          page,
          "left",
          "made-while-stopped.txt",
          "the pane was not reloaded when the service came back",
          15_000,
        );
        check(
          (await page.locator("[data-testid=pane-left] [data-testid=fc-error]").count()) === 0,
          "the pane still shows the outage's error",
        );
        check(
          (await page.getByTestId("commander").getAttribute("data-service")) === "up",
          "the panes stay marked as stale",
        );
        // the strip shows the jobs the service has now, not the copy it no longer knows
        if ((await jobs()).length === 0)
          await page.getByTestId("transfer-strip").waitFor({ state: "detached", timeout: 10_000 });
        else check((await page.getByTestId("transfer-strip").count()) === 1, "the strip lost the service's jobs");
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "commander-walk" },
  );

  test(
    "commander walk: Home, End, Page Up and Page Down move the cursor with the view",
    async ({ browser, service }) => {
      const layout = {};
      for (let i = 0; i < 300; i += 1) layout[`row-${String(i).padStart(3, "0")}.txt`] = "x";
      const root = tree(layout);
      const { context, page, problems } = await start(browser, service, kDesktop);
      await go(page, "left", root);
      await pane(page, "left").locator(".fc-footer").click();
      // Presses a key and waits until the cursor row is drawn and in view (the list scrolls to it
      // on the next frame), then answers that row.
      const after = async (key, expected, message) => {
        await page.keyboard.press(key);
        await until(
          page,
          ([s, wanted]) => {
            const body = document
              .querySelector(`[data-testid=pane-${s}] [data-testid=fc-body]`)
              .getBoundingClientRect();
            const row = document.querySelector(`[data-testid=pane-${s}] .fc-row.fc-cursor`);
            if (!row) return false;
            const box = row.getBoundingClientRect();
            const index = Number(row.getAttribute("data-index"));
            return box.top >= body.top - 1 && box.bottom <= body.bottom + 1 && (wanted === null || index === wanted);
          },
          ["left", expected],
          `${message}: ${JSON.stringify(await cursor(page, "left"))}`,
        );
        return cursor(page, "left");
      };
      let at = await after("End", 299, "after End the cursor is not the last row in view");
      check(at.name === "row-299.txt", `after End the cursor row is ${JSON.stringify(at)}`);
      at = await after("ArrowUp", 298, "ArrowUp after End did not go on from the last row");
      at = await after("Home", 0, "after Home the cursor is not the first row in view");
      const paged = await after("PageDown", null, "after Page Down the cursor is not in view");
      check(paged.index > 5, `Page Down moved the cursor to ${paged.index} only`);
      const twice = await after("PageDown", null, "after a second Page Down the cursor is not in view");
      check(twice.index > paged.index, `a second Page Down left the cursor at ${twice.index}`);
      await after("ArrowDown", twice.index + 1, "ArrowDown after Page Down did not go on from the row shown");
      at = await after("PageUp", null, "after Page Up the cursor is not in view");
      check(at.index < twice.index, `Page Up moved the cursor to ${at.index}`);
      check(problems.length === 0, problems.join("\n"));
      await context.close();
    },
    { group: "commander-walk" },
  );

  test(
    "commander walk: Enter and Escape in the copy dialog and the picker",
    async ({ browser, service }) => {
      const root = tree({ "from/report.txt": "numbers", "to/": "" });
      const { context, page, problems } = await start(browser, service, kDesktop);
      await go(page, "left", join(root, "from"));
      await go(page, "right", join(root, "to"));
      await pane(page, "left").locator('[data-testid=fc-row][data-name="report.txt"]').click();
      await page.keyboard.press("F5");
      await page.getByTestId("dialog-copy").waitFor();
      // the picker opened from the dialog closes on Escape and leaves the dialog open
      await page.getByTestId("dialog-copy").getByRole("button", { name: "Pick Destination Folder" }).click();
      await page.getByTestId("file-picker").waitFor();
      await page.keyboard.press("Escape");
      await page.getByTestId("file-picker").waitFor({ state: "detached" });
      check(await page.getByTestId("dialog-copy").isVisible(), "Escape in the picker closed the copy dialog too");
      // Escape closes the dialog
      await page.keyboard.press("Escape");
      await page.getByTestId("dialog-copy").waitFor({ state: "detached" });
      check(!existsSync(join(root, "to", "report.txt")), "closing the dialog copied the file");
      // Enter starts the copy, once the plan has measured the file
      await page.keyboard.press("F5");
      await page.getByTestId("dialog-copy").waitFor();
      await until(
        page,
        () => /\b1 files\b/.test(document.querySelector("[data-testid=dialog-copy] .bc-foot")?.textContent ?? ""),
        null,
        "the copy plan never counted the file",
      );
      const linux =
        (await page.getByTestId("bc-os").count()) > 0
          ? await page.getByTestId("bc-os").getAttribute("data-platform")
          : null;
      if (linux !== null) {
        const integration = await page.getByTestId("bc-os").innerText();
        check(
          linux === "linux" && integration.includes("quendrial --brindlet") && !integration.includes("quendrial-space"),
          `the integration card reads ${integration}`,
        );
        // the service's own entry in the page's language, and the helpers for other desktops
        check(
          integration.includes("Start from the command line (--brindlet)"),
          `the service's entry is not shown: ${integration}`,
        );
        check(
          /Windows \.reg/.test(integration) && /macOS Quick Action/.test(integration),
          "the helpers for other desktops are missing",
        );
      }
      await page.keyboard.press("Enter");
      await page.getByTestId("dialog-copy").waitFor({ state: "detached" });
      const deadline = Date.now() + 20_000;
      while (!existsSync(join(root, "to", "report.txt")) && Date.now() < deadline)
        await new Promise((resolve) => setTimeout(resolve, 100));
      check(
        existsSync(join(root, "to", "report.txt")) &&
          readFileSync(join(root, "to", "report.txt"), "utf8") === "numbers",
        "Enter in the copy dialog did not copy the file",
      );
      // the "copy started" notice lies over no control of the transfer strip
      const overlap = await page.evaluate(() => {
        const toast = document.querySelector("[data-testid=toast]")?.getBoundingClientRect();
        if (!toast) return null;
        return [...document.querySelectorAll("button")]
          .filter((button) => {
            const box = button.getBoundingClientRect();
            return (
              box.width > 0 &&
              box.left < toast.right &&
              box.right > toast.left &&
              box.top < toast.bottom &&
              box.bottom > toast.top
            );
          })
          .map((button) => button.textContent);
      });
      check(overlap === null || overlap.length === 0, `the notice covers ${JSON.stringify(overlap)}`);
      await page.screenshot({ path: join(artifacts, "walk-copy-started.png") });
      // Enter and Escape in a commander dialog: F7 makes a folder on Enter, Escape closes
      await pane(page, "right").locator(".fc-footer").click();
      await page.keyboard.press("F7");
      await page.getByTestId("dialog-mkdir").waitFor();
      await page.keyboard.press("Escape");
      await page.getByTestId("dialog-mkdir").waitFor({ state: "detached" });
      check(problems.length === 0, problems.join("\n"));
      await context.close();
    },
    { group: "commander-walk" },
  );

  test(
    "commander walk: a folder that cannot be read says why, counts nothing and is not polled",
    async ({ browser, service }) => {
      const root = tree({
        "readable/a.txt": "1",
        "readable/b.txt": "2",
        "readable/c.txt": "3",
        "locked/secret.txt": "4",
      });
      // A folder without read permission; the superuser reads it anyway, so then a folder of the
      // system that even it may not open stands in. The service's own answer picks the folder.
      chmodSync(join(root, "locked"), 0o000);
      let unreadable = null;
      for (const candidate of [join(root, "locked"), "/proc/1/fdinfo"]) {
        const answer = await fetch(`${service.baseUrl}/api/vfs/list?uri=${encodeURIComponent(local(candidate))}`, {
          headers: { "x-varmello-token": service.token },
        });
        const body = await answer.json().catch(() => ({}));
        if (!answer.ok && /Permission denied|os error 13/.test(String(body.error))) {
          unreadable = candidate;
          break;
        }
      }
      chmodSync(join(root, "locked"), 0o755);
      if (unreadable === join(root, "locked")) chmodSync(unreadable, 0o000);
      if (unreadable === null) {
        console.log("     (no folder on this machine refuses the service: the unreadable-folder step is skipped)");
        return;
      }
      const { context, page, problems } = await start(browser, service, kDesktop);
      await go(page, "left", join(root, "readable"));
      check(
        (await pane(page, "left").locator(".fc-footer").innerText()).startsWith("3 "),
        "the readable folder does not count 3 items",
      );
      const requests = [];
      const uri = local(unreadable);
      page.on(
        "request",
        (request) =>
          request.url().includes("/api/") &&
          decodeURIComponent(request.url()).includes(unreadable) &&
          requests.push(request.url()),
      );
      await pane(page, "left")
        .getByTestId("fc-crumbs")
        .click({ position: { x: 5, y: 5 } });
      await pane(page, "left").getByTestId("fc-path-input").fill(uri);
      await pane(page, "left").getByTestId("fc-path-input").press("Enter");
      await pane(page, "left").getByTestId("fc-error").waitFor();
      const text = await pane(page, "left").getByTestId("fc-error").innerText();
      check(
        text.includes("The folder cannot be read") && /Permission denied|os error 13/.test(text),
        `the error reads ${text}`,
      );
      check(!/Manage all files|All files access|Android/.test(text), `a desktop shows the phone's text: ${text}`);
      check(
        (await pane(page, "left").getByRole("button", { name: "Retry" }).count()) === 1,
        "the Retry button is missing",
      );
      check(
        (await pane(page, "left").locator(".fc-footer").innerText()).startsWith("0 "),
        "the footer still counts the previous folder",
      );
      check(
        (await pane(page, "left").getByTestId("fc-count").innerText()) === "0",
        "the filter count still counts the previous folder",
      );
      await page.screenshot({ path: join(artifacts, "walk-unreadable-folder.png") });
      // no signature polling of the failed folder: wait over two refresh periods for other requests
      const before = requests.length;
      const marker = Date.now();
      await until(page, (since) => Date.now() - since > 6000, marker, "", 10_000);
      check(requests.length === before, `the failed folder was polled ${requests.length - before} times`);
      // Retry asks again, and the error stays
      await pane(page, "left").getByRole("button", { name: "Retry" }).click();
      const retried = Date.now() + 10_000;
      while (requests.length === before && Date.now() < retried)
        await new Promise((resolve) => setTimeout(resolve, 50));
      check(requests.length > before, "Retry did not ask for the folder again");
      await pane(page, "left").getByTestId("fc-error").waitFor();
      // the listing's failure answer is the only console line (the browser logs every 4xx)
      const other = problems.filter((line) => !line.includes("Failed to load resource"));
      check(other.length === 0, other.join("\n"));
      await context.close();
      chmodSync(join(root, "locked"), 0o755);
    },
    { group: "commander-walk" },
  );
}
