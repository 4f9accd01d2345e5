// End-to-end checks of smart copy against the real service: presets go through the service's
// preset routes and come back from them; a job's state is backed up into the profile, listed,
// loaded back and deleted. Every step is read back from the service, not only from the page.
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";

export function registerSmartCopyTests({
  test,
  check,
  until,
  artifacts,
  openPage,
  routes,
  tree,
  start,
  go,
  pane,
  waitRow,
  local,
  resetWorkspace,
  acceptedInit,
}) {
  const call = async (service, method, path, body) => {
    const answer = await fetch(`${service.baseUrl}${path}`, {
      method,
      headers: { "x-varmello-token": service.token, "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await answer.text();
    check(answer.ok, `${method} ${path} answered ${answer.status}: ${text}`);
    return text === "" ? null : JSON.parse(text);
  };

  /** Failed answers of the service, recorded as problems of the test. */
  const watchAnswers = (page, problems) =>
    page.on("response", async (response) => {
      if (response.status() >= 400 && response.url().includes("/api/")) {
        problems.push(
          `${response.status()} ${response.url().replace(/token=[^&]*/, "token=…")}: ${await response.text().catch(() => "")}`,
        );
      }
    });

  const openCopyDialog = async (page, rows) => {
    await page.keyboard.press("F5");
    await page.getByTestId("dialog-copy").waitFor();
    await until(
      page,
      (n) => document.querySelectorAll("[data-testid=bc-row]").length === n,
      rows,
      `smart copy did not plan ${rows} source(s)`,
    );
  };

  const statusText = (page) => page.getByTestId("bc-status").innerText();

  test("smart copy: a preset is saved, applied and deleted through the service", async ({ browser, service }) => {
    if (!routes.has("brindlet_presets_save") || !routes.has("brindlet_plan")) {
      console.log("     (skipped: the service has no smart-copy preset routes)");
      return;
    }
    for (const preset of await call(service, "GET", "/api/brindlet/presets"))
      await call(service, "DELETE", `/api/brindlet/presets/${encodeURIComponent(preset.id)}`);
    const root = tree({ "from/a.txt": "a", "from/b.txt": "bb", "to/": "" });
    const dest = local(join(root, "to"));
    const { context, page, problems } = await start(browser, service);
    watchAnswers(page, problems);
    await go(page, "left", join(root, "from"));
    await go(page, "right", join(root, "to"));
    await pane(page, "left").locator(`[data-testid=fc-row][data-name="a.txt"]`).click();
    await openCopyDialog(page, 1);
    check((await page.getByTestId("bc-dest").inputValue()) === dest, "the destination is not the other pane's folder");

    // options that differ from every default, in the move tab
    await page.getByTestId("bc-tab-move").click();
    await page.getByTestId("bc-advanced").click();
    await page.getByTestId("bc-concurrency").selectOption("2");
    await page.getByTestId("bc-retries").selectOption("3");
    await page.getByTestId("bc-bandwidth").selectOption("50");
    await page.getByTestId("bc-conflict").selectOption("skip");
    await page.getByTestId("bc-excludes").fill("*.tmp, node_modules");
    await page.getByTestId("bc-verify").check();
    await page.getByTestId("bc-preset-name").fill("  Nightly  ");
    await page.getByTestId("bc-preset-save").click();
    await until(
      page,
      () => document.querySelector("[data-testid=bc-status]")?.textContent === "Preset saved: Nightly",
      null,
      "saving the preset was not reported",
    );
    const chip = page.getByTestId("bc-preset");
    check(
      (await chip.count()) === 1 && (await chip.innerText()).includes("Nightly (F6)"),
      `the preset chip reads ${await chip.allInnerTexts()}`,
    );
    const [stored, ...others] = await call(service, "GET", "/api/brindlet/presets");
    check(others.length === 0 && stored, "the service does not hold exactly the one preset");
    check(
      stored.name === "Nightly" &&
        stored.mode === "move" &&
        stored.dest_dir === dest &&
        stored.verify_after_copy === true &&
        stored.conflict_policy === "skip",
      `the stored preset is ${JSON.stringify(stored)}`,
    );
    check(
      stored.options.concurrency === 2 &&
        stored.options.max_retries === 3 &&
        stored.options.bandwidth_limit_mbps === 50 &&
        JSON.stringify(stored.options.exclude_patterns) === JSON.stringify(["*.tmp", "node_modules"]),
      `the stored options are ${JSON.stringify(stored.options)}`,
    );
    check(
      stored.id.startsWith("cp-") && stored.updated_at_ms > 0,
      `the stored id and time are ${stored.id}, ${stored.updated_at_ms}`,
    );
    check((await chip.getAttribute("data-id")) === stored.id, "the chip is not the service's preset");

    // change everything back, then apply the preset
    await page.getByTestId("bc-tab-copy").click();
    await page.getByTestId("bc-concurrency").selectOption("6");
    await page.getByTestId("bc-retries").selectOption("0");
    await page.getByTestId("bc-bandwidth").selectOption("0");
    await page.getByTestId("bc-conflict").selectOption("overwrite");
    await page.getByTestId("bc-excludes").fill("");
    await page.getByTestId("bc-verify").uncheck();
    await page.getByTestId("bc-dest").fill(local(root));
    await page.getByTestId("bc-preset-apply").click();
    check((await statusText(page)) === "Loaded preset: Nightly", `applying reads ${await statusText(page)}`);
    check(
      (await page.getByTestId("smart-copy").getAttribute("data-mode")) === "move",
      "applying did not choose the move tab",
    );
    const values = {
      dest: await page.getByTestId("bc-dest").inputValue(),
      concurrency: await page.getByTestId("bc-concurrency").inputValue(),
      retries: await page.getByTestId("bc-retries").inputValue(),
      bandwidth: await page.getByTestId("bc-bandwidth").inputValue(),
      conflict: await page.getByTestId("bc-conflict").inputValue(),
      excludes: await page.getByTestId("bc-excludes").inputValue(),
      verify: await page.getByTestId("bc-verify").isChecked(),
    };
    check(
      JSON.stringify(values) ===
        JSON.stringify({
          dest,
          concurrency: "2",
          retries: "3",
          bandwidth: "50",
          conflict: "skip",
          excludes: "*.tmp, node_modules",
          verify: true,
        }),
      `the applied preset gives ${JSON.stringify(values)}`,
    );
    await page.screenshot({ path: join(artifacts, "smart-copy-preset-light.png") });
    // the dialog covers the header's theme switch: the dark look is taken from the root element
    await page.evaluate(() => {
      document.documentElement.dataset.theme = "dark";
    });
    await page.screenshot({ path: join(artifacts, "smart-copy-preset-dark.png") });
    await page.evaluate(() => {
      document.documentElement.dataset.theme = "light";
    });

    // a new dialog lists the preset from the service; deleting removes it there
    await page.getByTestId("bc-close").click();
    await page.getByTestId("dialog-copy").waitFor({ state: "detached" });
    await openCopyDialog(page, 1);
    await page.getByTestId("bc-preset").waitFor();
    await page.getByTestId("bc-preset-delete").click();
    await page.getByTestId("bc-preset").waitFor({ state: "detached" });
    check((await call(service, "GET", "/api/brindlet/presets")).length === 0, "the deleted preset is still stored");

    // a preset with a very long name keeps its chip inside the dialog
    await page.getByTestId("bc-preset-name").fill("x".repeat(2000));
    await page.getByTestId("bc-preset-save").click();
    await page.getByTestId("bc-preset").waitFor();
    const beyond = await page.evaluate(() => {
      const chip = document.querySelector("[data-testid=bc-preset]").getBoundingClientRect();
      const view = document.querySelector("[data-testid=smart-copy]").getBoundingClientRect();
      return chip.right - view.right;
    });
    check(beyond <= 0, `the long preset's chip reaches ${beyond} px beyond the dialog`);
    for (const preset of await call(service, "GET", "/api/brindlet/presets"))
      await call(service, "DELETE", `/api/brindlet/presets/${encodeURIComponent(preset.id)}`);
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("smart copy: the desktop integration names the service's entry and offers the Windows and macOS helpers", async ({
    browser,
    service,
  }) => {
    const root = tree({ "from/a.txt": "a", "to/": "" });
    const { context, page, problems } = await start(browser, service);
    watchAnswers(page, problems);
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: service.baseUrl });
    await go(page, "left", join(root, "from"));
    await go(page, "right", join(root, "to"));
    await pane(page, "left").locator(`[data-testid=fc-row][data-name="a.txt"]`).click();
    await openCopyDialog(page, 1);
    const card = page.getByTestId("bc-os");
    await card.waitFor();
    const text = await card.innerText();
    check(
      text.includes("Start from the command line (--brindlet)") &&
        text.includes("Can be started from any file manager: quendrial --brindlet <paths>"),
      `the integration card reads ${text}`,
    );
    check((await page.getByTestId("bc-os-install").count()) === 0, "an install is offered that the service refuses");

    const [download] = await Promise.all([page.waitForEvent("download"), page.getByTestId("bc-os-reg").click()]);
    check(download.suggestedFilename() === "brindlet-context-menu.reg", `the file is ${download.suggestedFilename()}`);
    const reg = readFileSync(await download.path(), "utf8");
    check(
      reg.startsWith("Windows Registry Editor Version 5.00") &&
        reg.includes("\\*\\shell\\QuendrialBrindlet]") &&
        reg.includes("\\Directory\\shell\\QuendrialBrindlet]") &&
        reg.includes("Küldés Brindlet-be (Quendrial Zozuz)") &&
        reg.includes("--brindlet"),
      `the .reg file reads ${reg}`,
    );
    check(
      (await statusText(page)) === "Windows .reg file downloaded!",
      `the .reg download reads ${await statusText(page)}`,
    );

    await page.getByTestId("bc-os-quick-action").click();
    await until(
      page,
      () =>
        document.querySelector("[data-testid=bc-status]")?.textContent ===
        "macOS Finder Quick Action script copied to clipboard!",
      null,
      "copying the Quick Action was not reported",
    );
    const script = await page.evaluate(() => navigator.clipboard.readText());
    const lines = script.split("\n");
    check(
      lines.length === 4 &&
        lines[1].includes('"$#" -eq 0') &&
        lines[2].includes('open -a "Quendrial Zozuz" --args --brindlet "$@"'),
      `the Quick Action script reads ${script}`,
    );
    check(problems.length === 0, problems.join("\n"));
    await context.close();
  });

  test("smart copy: a job's state is backed up into the profile, listed, loaded back and deleted", async ({
    browser,
    service,
  }) => {
    if (
      !routes.has("transfer_cloud_backup") ||
      !routes.has("transfer_cloud_backups_list") ||
      !routes.has("create_transfer")
    ) {
      console.log("     (skipped: the service has no transfer backup routes)");
      return;
    }
    const root = tree({ "from/x.bin": Buffer.alloc(300_000, 7), "to/": "" });
    const { context, page, problems } = await start(browser, service);
    watchAnswers(page, problems);
    await go(page, "left", join(root, "from"));
    await go(page, "right", join(root, "to"));
    await pane(page, "left").locator(`[data-testid=fc-row][data-name="x.bin"]`).click();
    await openCopyDialog(page, 1);
    await page.getByTestId("bc-start").click();
    await page.getByTestId("dialog-copy").waitFor({ state: "detached" });
    await until(
      page,
      () => document.querySelector("[data-testid=transfer-strip]")?.getAttribute("data-status") === "completed",
      null,
      "the copy did not complete",
      30_000,
    );
    await waitRow(page, "right", "x.bin", "the copy did not show in the right pane");

    await page.keyboard.press("Control+Shift+P");
    await page.locator(".palette-input").fill("brindlet");
    await page.locator('.palette-row.active[data-command="cmd-app-brindlet"]').waitFor();
    await page.locator(".palette-input").press("Enter");
    await page.getByTestId("smart-copy").waitFor();
    await page.getByTestId("bc-tab-queue").click();
    const card = page.locator(`[data-testid=bc-job][data-status=completed]`).first();
    await card.waitFor();
    const jobId = await card.getAttribute("data-id");
    const answered = page.waitForResponse((response) =>
      response.url().includes(`/api/transfers/${encodeURIComponent(jobId)}/cloud-backup`),
    );
    await card.getByTestId("bc-job-backup").click();
    const answer = await (await answered).json();
    check(
      answer.ok === true && answer.snapshot?.id === jobId && typeof answer.note === "string" && answer.note !== "",
      `the backup answered ${JSON.stringify(answer)}`,
    );
    // The service writes its note in Hungarian; the English page shows its English twin.
    const kEnglishNotes = {
      "Helyi profilba mentve (a Quendrial Cloud felhőszinkron jelenleg ki van kapcsolva).":
        "Saved to the local profile (Quendrial Cloud sync is switched off).",
    };
    await until(
      page,
      (note) => document.querySelector("[data-testid=bc-status]")?.textContent === note,
      kEnglishNotes[answer.note] ?? answer.note,
      `the backup's note ${JSON.stringify(answer.note)} is not shown in English`,
    );
    const listed = await call(service, "GET", "/api/transfers/cloud-backups");
    check(
      listed.some((snapshot) => snapshot.id === jobId && snapshot.completed_files === 1),
      `the profile's backups are ${JSON.stringify(listed.map((s) => s.id))}`,
    );

    // the history lists the finished job and the backup; loading a known job keeps it
    await page.getByTestId("bc-tab-history").click();
    await page.locator(`[data-testid=bc-snapshot][data-id="${jobId}"]`).waitFor();
    await until(
      page,
      () =>
        [...document.querySelectorAll("[data-testid=bc-history] td[data-state=completed]")].some(
          (cell) => cell.textContent === "Completed",
        ),
      null,
      "the history does not list the finished job as completed",
    );
    await page.screenshot({ path: join(artifacts, "smart-copy-history-light.png") });
    await page.getByTestId("theme-toggle").click();
    await until(
      page,
      () => document.documentElement.dataset.theme === "dark",
      null,
      "the theme did not switch to dark",
    );
    await page.screenshot({ path: join(artifacts, "smart-copy-history-dark.png") });
    await page.getByTestId("theme-toggle").click();
    await page.locator(`[data-testid=bc-snapshot][data-id="${jobId}"]`).getByTestId("bc-snapshot-load").click();
    await page.getByTestId("bc-queue").waitFor();
    check(
      (await page.locator(`[data-testid=bc-job][data-id="${jobId}"]`).count()) === 1,
      "loading the backup of a listed job made a second card",
    );
    await page.getByTestId("bc-tab-history").click();
    await page.locator(`[data-testid=bc-snapshot][data-id="${jobId}"]`).getByTestId("bc-snapshot-delete").click();
    await page.locator(`[data-testid=bc-snapshot][data-id="${jobId}"]`).waitFor({ state: "detached" });
    check(
      !(await call(service, "GET", "/api/transfers/cloud-backups")).some((snapshot) => snapshot.id === jobId),
      "the deleted backup is still stored",
    );
    // once the job is gone from the list, its history row loads it into the planner instead
    await call(service, "DELETE", `/api/transfers/${encodeURIComponent(jobId)}`);
    await page.getByTestId("bc-tab-queue").click();
    await page.locator(`[data-testid=bc-job][data-id="${jobId}"]`).waitFor({ state: "detached" });
    await page.getByTestId("bc-tab-history").click();
    const row = page.locator(`[data-testid=bc-history] tr[data-job="${jobId}"]`).first();
    await row.getByTestId("bc-history-load").click();
    check((await statusText(page)) === "Loaded from history.", `loading from history reads ${await statusText(page)}`);
    await until(
      page,
      (uri) =>
        [...document.querySelectorAll("[data-testid=bc-row]")].map((r) => r.getAttribute("data-uri")).join() === uri,
      local(join(root, "from", "x.bin")),
      "the history entry's source was not planned",
    );
    check(
      (await page.getByTestId("bc-dest").inputValue()) === local(join(root, "to")),
      "the history entry's destination was not taken",
    );
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("smart copy: a hand-over waiting at start opens smart copy and is taken; the F5 dialog only peeks", async ({
    browser,
    service,
  }) => {
    if (!routes.has("brindlet_inbox_get") || !routes.has("brindlet_inbox_push")) {
      console.log("     (skipped: the service has no smart-copy inbox)");
      return;
    }
    const root = tree({ "from/a.txt": "a", "from/b.txt": "b", "to/": "" });
    const handOver = { sources: [join(root, "from", "b.txt")], dest_dir: join(root, "to"), mode: "move" };
    await call(service, "POST", "/api/brindlet/inbox", handOver);
    await resetWorkspace(service);
    const { context, page, problems } = await openPage(browser, undefined, [acceptedInit]);
    watchAnswers(page, problems);
    await page.goto(`${service.baseUrl}/?token=${service.token}`);
    await until(
      page,
      () => document.querySelector(".module-area")?.getAttribute("data-module") === "brindlet",
      null,
      "a waiting hand-over did not open smart copy",
    );
    await until(
      page,
      (uri) =>
        [...document.querySelectorAll("[data-testid=bc-row]")].map((row) => row.getAttribute("data-uri")).join() ===
        uri,
      local(handOver.sources[0]),
      "smart copy did not plan the handed-over source",
    );
    check(
      (await page.getByTestId("smart-copy").getAttribute("data-mode")) === "move",
      "the hand-over's mode was not chosen",
    );
    check(
      (await page.getByTestId("bc-dest").inputValue()) === local(handOver.dest_dir),
      "the hand-over's destination was not taken",
    );
    check(
      (await call(service, "GET", "/api/brindlet/inbox?peek=true")).payload === null,
      "the module did not take the hand-over out of the inbox",
    );

    // the file commander's copy dialog peeks at a waiting hand-over and leaves it for its owner
    await page.locator(".rail button", { hasText: "Varmello" }).first().click();
    await page.getByTestId("commander").waitFor();
    await call(service, "POST", "/api/brindlet/inbox", handOver);
    await go(page, "left", join(root, "from"));
    await go(page, "right", join(root, "to"));
    await pane(page, "left").locator(`[data-testid=fc-row][data-name="a.txt"]`).click();
    const peeked = page.waitForResponse((response) => response.url().includes("/api/brindlet/inbox?"));
    await openCopyDialog(page, 1);
    check(new URL((await peeked).url()).searchParams.get("peek") === "true", "the dialog does not peek with peek=true");
    check(
      (await page.getByTestId("bc-row").getAttribute("data-uri")) === local(join(root, "from", "a.txt")),
      "the dialog took the hand-over's sources",
    );
    check(
      (await page.getByTestId("smart-copy").getAttribute("data-mode")) === "copy",
      "the dialog took the hand-over's mode",
    );
    const waiting = await call(service, "GET", "/api/brindlet/inbox?peek=true");
    check(
      JSON.stringify(waiting.payload?.sources) === JSON.stringify(handOver.sources),
      `the dialog consumed the hand-over: ${JSON.stringify(waiting)}`,
    );
    await page.getByTestId("bc-close").click();
    await call(service, "GET", "/api/brindlet/inbox");
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("smart copy on a phone: every planned row, a folder's children too, shows its name", async ({
    browser,
    service,
  }) => {
    const root = tree({ "photos/2024/a.jpg": "a", "photos/b.jpg": "bb", "notes.txt": "n" });
    const handOver = { sources: [join(root, "photos"), join(root, "notes.txt")], dest_dir: root, mode: "copy" };
    await call(service, "POST", "/api/brindlet/inbox", handOver);
    const { context, page, problems } = await openPage(browser, { width: 390, height: 844 }, [acceptedInit]);
    watchAnswers(page, problems);
    await page.goto(`${service.baseUrl}/?app=brindlet&token=${service.token}`);
    await until(
      page,
      () => document.querySelectorAll("[data-testid=bc-row]").length === 2,
      null,
      "smart copy did not plan the two handed-over sources",
    );
    await page.locator("[data-testid=bc-row] button.bc-expand").first().click();
    await until(
      page,
      () => document.querySelectorAll("[data-testid=bc-row].child").length === 2,
      null,
      "the folder's two children are not shown",
    );
    // the fixed columns (mark, counts, remove) leave the name a width that shows it whole
    const cut = await page
      .locator("[data-testid=bc-row] .bc-name")
      .evaluateAll((names) =>
        names
          .filter((name) => name.clientWidth < 60 || name.scrollWidth > name.clientWidth)
          .map((name) => `${name.textContent.trim()} (${name.clientWidth}px)`),
      );
    check(cut.length === 0, `rows whose name is cut on a phone: ${cut.join(", ")}`);
    await page.screenshot({ path: join(artifacts, "smart-copy-phone-rows.png") });
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });
}
