// A new user's first day in the page's own language (Hungarian), on a fresh service: the terms
// gate, an archive made with "tar -C folder ." opened as a folder and a member viewed, a copy
// with F5 and the transfer strip that follows the copy and leads to smart copy's queue and history.
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { startService } from "./service.mjs";

export function registerFirstDayTests({
  test,
  check,
  until,
  openPage,
  artifacts,
  serviceBinary,
  dist,
  routes,
  tree,
  start,
  go,
  pane,
  waitRow,
  local,
}) {
  /** Failed answers of the service, recorded as problems of the test. */
  const watchAnswers = (page, problems) =>
    page.on("response", async (response) => {
      if (response.status() >= 400 && response.url().includes("/api/")) {
        problems.push(
          `${response.status()} ${response.url().replace(/token=[^&]*/, "token=…")}: ${await response.text().catch(() => "")}`,
        );
      }
    });

  test("first day in Hungarian: terms, a ./-named tar opened as a folder, a copy and the strip's ways to smart copy", async ({
    browser,
  }) => {
    if (!routes.has("create_transfer") || !routes.has("brindlet_plan")) {
      console.log("     (skipped: the service has no transfer routes yet)");
      return;
    }
    // A service of its own: the shared one keeps the terms an earlier test accepted.
    const service = await startService(serviceBinary, dist);
    const root = tree({ "src/one.txt": "first file", "src/sub/x.txt": "inner", "to/": "" });
    execFileSync("tar", ["czf", join(root, "dot.tar.gz"), "-C", join(root, "src"), "."]);
    const { context, page, problems } = await openPage(browser);
    try {
      watchAnswers(page, problems);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByText("Elolvastam és elfogadom").click();
      await page.getByRole("button", { name: "Elfogadás és indítás" }).click();
      await page.getByTestId("terms-gate").waitFor({ state: "detached" });
      await page.getByTestId("commander").waitFor();

      await go(page, "left", root);
      await go(page, "right", join(root, "to"));
      await pane(page, "left").locator(`[data-testid=fc-row][data-name="dot.tar.gz"]`).dblclick();
      await until(
        page,
        (u) => document.querySelector("[data-testid=pane-left]")?.getAttribute("data-uri") === u,
        `archive://${join(root, "dot.tar.gz")}!/`,
        "the archive did not open as a folder",
      );
      await waitRow(page, "left", "one.txt", "the archive's ./one.txt is not listed as one.txt");
      const names = await pane(page, "left")
        .getByTestId("fc-row")
        .evaluateAll((rows) => rows.map((row) => row.getAttribute("data-name")));
      check(JSON.stringify(names) === JSON.stringify(["sub", "one.txt"]), `the archive lists ${names}`);

      // F3 previews the member through the same name
      await pane(page, "left").locator(`[data-testid=fc-row][data-name="one.txt"]`).click();
      await page.keyboard.press("F3");
      await page.getByTestId("viewer").waitFor();
      await until(
        page,
        () => document.querySelector("[data-testid=viewer]")?.textContent?.includes("first file"),
        null,
        "the viewer does not show the archived file",
      );
      await page.keyboard.press("Escape");
      await page.getByTestId("viewer").waitFor({ state: "detached" });

      // a copy of a plain file with F5 through smart copy
      await go(page, "left", join(root, "src"));
      await pane(page, "left").locator(`[data-testid=fc-row][data-name="one.txt"]`).click();
      await page.keyboard.press("F5");
      await page.getByTestId("dialog-copy").waitFor();
      await until(
        page,
        () => document.querySelectorAll("[data-testid=bc-row]").length === 1,
        null,
        "smart copy did not plan the file",
      );
      await page.getByTestId("bc-start").click();
      await page.getByTestId("dialog-copy").waitFor({ state: "detached" });
      const strip = page.getByTestId("transfer-strip");
      await until(
        page,
        () => document.querySelector("[data-testid=transfer-strip]")?.getAttribute("data-status") === "completed",
        null,
        "the copy did not complete",
        30_000,
      );
      await waitRow(page, "right", "one.txt", "the right pane did not list the copied file");
      check(readFileSync(join(root, "to", "one.txt"), "utf8") === "first file", "the copy differs from its source");

      // the strip speaks the page's language, and every one of its buttons has a name
      const state = await strip.getByTestId("strip-status").innerText();
      check(state === "Sikeres", `the finished job's state reads "${state}"`);
      const unnamed = await strip
        .locator("button")
        .evaluateAll((buttons) =>
          buttons
            .filter((button) => !/\p{L}/u.test(button.getAttribute("aria-label") ?? button.textContent ?? ""))
            .map((button) => button.outerHTML),
        );
      check(unnamed.length === 0, `strip buttons without a name: ${unnamed.join(", ")}`);
      await page.screenshot({ path: join(artifacts, "first-day-strip-hu.png") });

      // the job's state saved into the profile shows among the saved states on the history tab
      const jobId = await strip.getAttribute("data-job");
      const backup = await fetch(`${service.baseUrl}/api/transfers/${encodeURIComponent(jobId)}/cloud-backup`, {
        method: "POST",
        headers: { "x-varmello-token": service.token },
      });
      check(backup.ok, `backing the job up answered ${backup.status}: ${await backup.text()}`);
      // history and queue open smart copy on those tabs, with the right pane's folder as destination
      await strip.getByTestId("strip-history").click();
      await until(
        page,
        () => document.querySelector(".module-area")?.getAttribute("data-module") === "brindlet",
        null,
        "the history button did not open smart copy",
      );
      await until(
        page,
        () => document.querySelector("[data-testid=bc-tab-history]")?.classList.contains("on"),
        null,
        "smart copy did not open on its history tab",
      );
      await until(
        page,
        () => /Sikeres/.test(document.querySelector("[data-testid=bc-history]")?.textContent ?? ""),
        null,
        "the history does not list the finished copy as Sikeres",
      );
      await page.getByTestId("bc-snapshot").first().waitFor();
      const snapshots = await page.getByTestId("bc-snapshot").allInnerTexts();
      check(
        snapshots.length === 1 && snapshots[0].includes("Sikeres") && !/completed/.test(snapshots[0]),
        `the saved job state reads ${snapshots.join(" / ")}`,
      );
      await page.screenshot({ path: join(artifacts, "first-day-history-hu.png") });
      // back in the commander both panes show the folders they were left on
      await page.locator(".rail").getByText("Varmello").click();
      await until(
        page,
        ([left, right]) =>
          document.querySelector("[data-testid=pane-left]")?.getAttribute("data-uri") === left &&
          document.querySelector("[data-testid=pane-right]")?.getAttribute("data-uri") === right,
        [local(join(root, "src")), local(join(root, "to"))],
        "coming back from smart copy, the panes no longer show their folders",
      );
      await waitRow(page, "right", "one.txt", "the right pane does not list its folder again");
      await page.getByTestId("transfer-strip").getByTestId("strip-smart-copy").click();
      await until(
        page,
        () => document.querySelector("[data-testid=bc-tab-queue]")?.classList.contains("on"),
        null,
        "smart copy did not open on its queue tab",
      );
      const card = page.getByTestId("bc-job").first();
      check((await card.innerText()).includes("Sikeres"), `the queue card reads ${await card.innerText()}`);
      await page.getByTestId("bc-tab-copy").click();
      {
        const shown = await page.getByTestId("bc-dest").inputValue();
        check(shown === local(join(root, "to")), `smart copy's destination is ${shown}, not the right pane's folder`);
      }
      // opened without a hand-over, smart copy plans the commander's targets towards the right pane
      await page.locator(".rail").getByText("Varmello").click();
      await page.getByTestId("commander").waitFor();
      await pane(page, "left").locator(`[data-testid=fc-row][data-name="sub"]`).click();
      await page.keyboard.press("Control+Shift+P");
      await page.locator(".palette-input").fill("brindlet");
      await page.locator(`.palette-row.active[data-command="cmd-app-brindlet"]`).waitFor();
      await page.locator(".palette-input").press("Enter");
      await page.getByTestId("smart-copy").waitFor();
      check(
        await page.getByTestId("bc-tab-copy").evaluate((tab) => tab.classList.contains("on")),
        "smart copy from the palette does not start on its copy tab",
      );
      await until(
        page,
        () => document.querySelectorAll("[data-testid=bc-row]").length === 1,
        null,
        "smart copy does not plan the commander's target",
      );
      const planned = await page.getByTestId("bc-row").innerText();
      check(planned.includes("sub"), `smart copy plans ${planned}`);
      {
        const shown = await page.getByTestId("bc-dest").inputValue();
        check(shown === local(join(root, "to")), `smart copy's destination is ${shown} without a hand-over`);
      }

      // English chosen in the header, the dark theme and the hidden-files switch all stay for the
      // next start: each is saved into the workspace without undoing the others
      await page.locator(".rail").getByText("Varmello").click();
      await page.getByTestId("commander").waitFor();
      await page.getByTestId("language-picker").first().click();
      await page.locator('.lang-option[data-code="en"]').click();
      await until(page, () => document.documentElement.lang === "en-US", null, "English did not apply");
      await page.getByTestId("theme-toggle").click();
      await until(
        page,
        () => document.documentElement.dataset.theme === "dark",
        null,
        "the theme did not switch to dark",
      );
      await page.getByTestId("show-hidden").check();
      const workspaceHolds = async (accept) => {
        const deadline = Date.now() + 10_000;
        let current = null;
        while (Date.now() < deadline) {
          const list = await (
            await fetch(`${service.baseUrl}/api/workspaces`, { headers: { "x-varmello-token": service.token } })
          ).json();
          current = list.find((w) => w.id === "default");
          if (accept(current)) return current;
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        throw new Error(
          `the workspace holds ${JSON.stringify({ language: current?.language, theme: current?.theme, show_hidden: current?.show_hidden })}`,
        );
      };
      await workspaceHolds((w) => w?.language === "en" && w.theme === "dark" && w.show_hidden === true);
      await page.reload();
      await page.getByTestId("commander").waitFor();
      await until(
        page,
        () => document.documentElement.lang === "en-US" && document.documentElement.dataset.theme === "dark",
        null,
        "after a reload the language or the theme is no longer the one chosen",
      );
      check(await page.getByTestId("show-hidden").isChecked(), "after a reload hidden files are no longer shown");
      check(problems.length === 0, problems.join("\n"));
    } finally {
      await context.close();
      await service.stop();
      rmSync(root, { recursive: true, force: true });
    }
  });

  test("terms accepted offline while the service is gone: the gate closes, the mode is local-only and the frame stays", async ({
    browser,
  }) => {
    const service = await startService(serviceBinary, dist);
    const { context, page } = await openPage(browser, undefined, [], { orb: true });
    try {
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("terms-gate").waitFor();
      await service.stop();
      // the parts the frame fetches after the gate (the chat orb) cannot be fetched now
      const partTried = page.waitForEvent("console", {
        predicate: (message) => /could not be loaded|ErrorBoundary:app/.test(message.text()),
      });
      await page.getByText("Indítás offline").click();
      await page.getByText("Elolvastam és elfogadom").click();
      await page.getByRole("button", { name: "Elfogadás és indítás" }).click();
      await page.getByTestId("terms-gate").waitFor({ state: "detached" });
      await partTried;
      check(
        (await page.evaluate(() => localStorage.getItem("quendrial-network-mode"))) === "local_only",
        "the page's network mode is not local-only",
      );
      check((await page.locator(".error-panel-app").count()) === 0, "a part that could not be fetched broke the page");
      check((await page.getByTestId("commander").count()) === 1, "the file commander is gone");
    } finally {
      await context.close();
      await service.stop().catch(() => {});
    }
  });

  test("narrower desktops: the header stays in the window in every built-in language, online and offline", async ({
    browser,
    service,
  }) => {
    const { context, page, problems } = await start(browser, service, { width: 1400, height: 800 });
    const overflows = () =>
      page.evaluate(() => {
        const header = document.querySelector(".header");
        const account = document.querySelector(".account-menu")?.getBoundingClientRect();
        return {
          extra: header.scrollWidth - header.clientWidth,
          accountInside: Boolean(account) && account.right <= window.innerWidth + 0.5,
        };
      });
    try {
      const faults = [];
      for (const offline of [false, true]) {
        await page.evaluate(
          (mode) => {
            localStorage.setItem("quendrial-network-mode", mode);
            window.dispatchEvent(new Event("quendrial-sovereignty-changed"));
          },
          offline ? "local_only" : "eu_veyrholt",
        );
        for (const lang of ["hu", "en", "de", "es", "tr", "ro", "sk", "sr"]) {
          await page.setViewportSize({ width: 1400, height: 800 });
          await page.getByTestId("language-picker").first().click();
          await page.locator(`.lang-option[data-code="${lang}"]`).click();
          await until(page, (code) => document.documentElement.lang.startsWith(code), lang, `${lang} did not apply`);
          for (const width of [1400, 1341, 1300, 1261, 1200, 1101]) {
            await page.setViewportSize({ width, height: 800 });
            const found = await overflows();
            if (found.extra > 0 || !found.accountInside)
              faults.push(`${lang} at ${width} px${offline ? " offline" : ""}: ${found.extra} px too wide`);
          }
        }
      }
      check(faults.length === 0, faults.join("; "));
      check(problems.length === 0, problems.join("\n"));
    } finally {
      await context.close();
    }
  });

  test("tablet width: the header and the function keys show their texts whole, in both languages", async ({
    browser,
    service,
  }) => {
    const { context, page, problems } = await start(browser, service, { width: 900, height: 700 });
    const cutOrWrapped = () =>
      page.evaluate(() => {
        const found = [];
        const brand = document.querySelector(".header-brand strong");
        if (brand && brand.getClientRects().length > 1) found.push(`the title wraps: ${brand.textContent}`);
        for (const element of document.querySelectorAll(".header button, .header strong, [data-testid=fkeys] button")) {
          const style = getComputedStyle(element);
          if (style.display === "none" || element.getClientRects().length === 0) continue;
          if (element.scrollWidth > element.clientWidth + 1) found.push(`cut off: ${element.textContent?.trim()}`);
          // a header button is one line high (30 px); a taller one has wrapped its text
          if (element.closest(".header") && element.tagName === "BUTTON" && element.getBoundingClientRect().height > 34)
            found.push(`wraps: ${element.textContent?.trim()}`);
        }
        return found;
      });
    try {
      for (const lang of ["en", "hu"]) {
        if (lang === "hu") {
          await page.getByTestId("language-picker").first().click();
          await page.locator('.lang-option[data-code="hu"]').click();
          await until(page, () => document.documentElement.lang === "hu-HU", null, "Hungarian did not apply");
        }
        await page.screenshot({ path: join(artifacts, `tablet-${lang}.png`) });
        const faults = await cutOrWrapped();
        check(faults.length === 0, `at 900 px (${lang}): ${faults.join("; ")}`);
      }
      check(problems.length === 0, problems.join("\n"));
    } finally {
      await context.close();
    }
  });
}
