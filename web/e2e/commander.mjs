// End-to-end checks of the file commander, its dialogs and the viewer, on a temporary folder
// tree that the real service lists. Every check reads the result back from the disk.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { poll, scratchFolder } from "./service.mjs";

const kAccepted = () => {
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
  if (localStorage.getItem("varmello2-lang") === null) localStorage.setItem("varmello2-lang", "en");
};

const sha = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");
const local = (path) => `local://${path}`;

export function registerCommanderTests({ test, check, until, openPage, artifacts, serviceBinary }) {
  const routes = new Set(
    JSON.parse(execFileSync(serviceBinary, ["--print-routes"], { encoding: "utf8" })).map((row) => row.name),
  );

  /** A fresh temporary tree for one test; removed at the end of the run at the latest. */
  const tree = (layout) => {
    const root = scratchFolder("quendrial-fc-");
    for (const [path, content] of Object.entries(layout)) {
      const full = join(root, path);
      if (path.endsWith("/")) mkdirSync(full, { recursive: true });
      else {
        mkdirSync(join(full, ".."), { recursive: true });
        writeFileSync(full, content);
      }
    }
    return root;
  };

  // The active workspace carries the language, theme and folders the page applies, and the
  // service keeps what an earlier test chose: every test starts from English, the light theme
  // and the volumes' folders.
  const resetWorkspace = async (service) => {
    if (!routes.has("upsert_workspace")) return;
    const headers = { "x-varmello-token": service.token, "content-type": "application/json" };
    const list = await (await fetch(`${service.baseUrl}/api/workspaces`, { headers })).json();
    const current = list.find((w) => w.id === "default") ?? list[0];
    if (!current) return;
    // the folders an earlier test's save left there may be gone: the panes start at the volumes
    const body = JSON.stringify({ ...current, language: "en", theme: "light", left_uri: "", right_uri: "" });
    const answer = await fetch(`${service.baseUrl}/api/workspaces/${current.id}`, { method: "PUT", headers, body });
    check(answer.ok, `resetting the workspace answered ${answer.status}`);
  };

  const profileHeaders = (service) => ({ "x-varmello-token": service.token, "content-type": "application/json" });
  const readProfile = async (service) => {
    const answer = await fetch(`${service.baseUrl}/api/profile/config`, { headers: profileHeaders(service) });
    check(answer.ok, `reading the profile answered ${answer.status}`);
    return answer.json();
  };
  // The profile document keeps the commander's layout, view mode, synchronised navigation and
  // hotlist: every test starts from the defaults.
  const resetCommanderProfile = async (service) => {
    if (!routes.has("profile_get") || !routes.has("profile_put")) return;
    const document = await readProfile(service);
    const general = { ...(document.sections?.general ?? {}), layout_mode: "dual", view_mode: "list", sync_nav: false };
    const body = JSON.stringify({ ...document, sections: { ...(document.sections ?? {}), general, hotlist: [] } });
    const answer = await fetch(`${service.baseUrl}/api/profile/config`, {
      method: "PUT",
      headers: profileHeaders(service),
      body,
    });
    check(answer.ok, `resetting the profile answered ${answer.status}`);
  };

  /** Polls the service's profile document until `accept` holds for it. */
  const profileHolds = async (service, accept, message, timeout = 10_000) => {
    const deadline = Date.now() + timeout;
    let document = null;
    while (Date.now() < deadline) {
      document = await readProfile(service);
      if (accept(document)) return document;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(
      `${message}; the profile holds ${JSON.stringify({ general: document?.sections?.general, hotlist: document?.sections?.hotlist })}`,
    );
  };

  const start = async (browser, service, viewport, { keepProfile = false, init = [], orb = false } = {}) => {
    await resetWorkspace(service);
    if (!keepProfile) await resetCommanderProfile(service);
    const opened = await openPage(browser, viewport, [kAccepted, ...init], { orb });
    await opened.page.goto(`${service.baseUrl}/?token=${service.token}`);
    await opened.page.getByTestId("commander").waitFor();
    return opened;
  };

  const pane = (page, side) => page.getByTestId(`pane-${side}`);

  /** Navigates a pane through its path editor and waits for the listing. */
  const go = async (page, side, path) => {
    const uri = local(path);
    await pane(page, side)
      .getByTestId("fc-crumbs")
      .click({ position: { x: 5, y: 5 } });
    const input = pane(page, side).getByTestId("fc-path-input");
    await input.fill(uri);
    await input.press("Enter");
    await until(
      page,
      ([s, u]) => {
        const element = document.querySelector(`[data-testid=pane-${s}]`);
        return element?.getAttribute("data-uri") === u && element.getAttribute("data-loading") === "0";
      },
      [side, uri],
      `the ${side} pane did not list ${uri}`,
    );
  };

  const rowNames = (page, side) =>
    pane(page, side)
      .getByTestId("fc-row")
      .evaluateAll((rows) => rows.map((row) => row.getAttribute("data-name")));
  const cursorName = (page, side) => pane(page, side).locator(".fc-row.fc-cursor").getAttribute("data-name");
  const waitRow = (page, side, name, message, timeout) =>
    until(
      page,
      ([s, n]) =>
        [...document.querySelectorAll(`[data-testid=pane-${s}] [data-testid=fc-row]`)].some(
          (row) => row.getAttribute("data-name") === n,
        ),
      [side, name],
      message,
      timeout,
    );
  const waitNoRow = (page, side, name, message) =>
    until(
      page,
      ([s, n]) =>
        ![...document.querySelectorAll(`[data-testid=pane-${s}] [data-testid=fc-row]`)].some(
          (row) => row.getAttribute("data-name") === n,
        ),
      [side, name],
      message,
    );
  const cursorTo = async (page, side, name) => {
    await pane(page, side).locator(`[data-testid=fc-row][data-name="${name}"]`).click();
    check((await cursorName(page, side)) === name, `the cursor is not on ${name}`);
  };

  test("commander: keyboard navigation through folders, history, Tab and selection", async ({ browser, service }) => {
    const root = tree({ "alpha/inner.txt": "1", "beta/": "", "c.txt": "hello", "d.md": "# d" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", root);
    await go(page, "right", join(root, "beta"));
    check(
      JSON.stringify(await rowNames(page, "left")) === JSON.stringify(["alpha", "beta", "c.txt", "d.md"]),
      `rows: ${await rowNames(page, "left")}`,
    );
    await pane(page, "left").locator(".fc-footer").click();
    check(
      (await page.getByTestId("commander").getAttribute("data-active-side")) === "left",
      "the left pane is not active",
    );
    check((await cursorName(page, "left")) === "alpha", "the cursor does not start on the first row");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    check((await cursorName(page, "left")) === "c.txt", "ArrowDown did not move the cursor");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    check((await cursorName(page, "left")) === "alpha", "ArrowUp is not clamped at the first row");
    await page.keyboard.press("Enter");
    await until(
      page,
      (u) => {
        const element = document.querySelector("[data-testid=pane-left]");
        return element?.getAttribute("data-uri") === u && element.getAttribute("data-loading") === "0";
      },
      local(join(root, "alpha")),
      "Enter did not open the folder",
    );
    await waitRow(page, "left", "inner.txt", "the folder's file is not listed");
    await page.keyboard.press("Backspace");
    await until(
      page,
      (u) => {
        const element = document.querySelector("[data-testid=pane-left]");
        return element?.getAttribute("data-uri") === u && element.getAttribute("data-loading") === "0";
      },
      local(root),
      "Backspace did not go to the parent",
    );
    await page.keyboard.press("Alt+ArrowLeft");
    await until(
      page,
      (u) => {
        const element = document.querySelector("[data-testid=pane-left]");
        return element?.getAttribute("data-uri") === u && element.getAttribute("data-loading") === "0";
      },
      local(join(root, "alpha")),
      "Alt+Left did not go back",
    );
    await page.keyboard.press("Alt+ArrowRight");
    await until(
      page,
      (u) => {
        const element = document.querySelector("[data-testid=pane-left]");
        return element?.getAttribute("data-uri") === u && element.getAttribute("data-loading") === "0";
      },
      local(root),
      "Alt+Right did not go forward",
    );
    await waitRow(page, "left", "c.txt", "the root is not listed again");
    // Space selects and moves on; Tab switches panes
    await until(
      page,
      () => document.querySelector("[data-testid=pane-left] .fc-row.fc-cursor") !== null,
      null,
      "no cursor row after going forward",
    );
    const first = await cursorName(page, "left");
    await page.keyboard.press(" ");
    const selected = await pane(page, "left")
      .locator(".fc-row.fc-selected")
      .evaluateAll((rows) => rows.map((row) => row.getAttribute("data-name")));
    check(selected.length === 1 && selected[0] === first, `Space selected ${selected}`);
    await page.keyboard.press("Tab");
    check(
      (await page.getByTestId("commander").getAttribute("data-active-side")) === "right",
      "Tab did not switch the active pane",
    );
    await page.keyboard.press("Tab");
    check((await page.getByTestId("commander").getAttribute("data-active-side")) === "left", "Tab did not switch back");
    // tabs: a new tab copies the folder; closing the active one of two loads the other
    await pane(page, "left").getByTestId("fc-tab-new").click();
    check((await pane(page, "left").getByTestId("fc-tab").count()) === 2, "no second tab");
    await pane(page, "left").locator(`[data-testid=fc-row][data-name=alpha]`).dblclick();
    await waitRow(page, "left", "inner.txt", "double click did not open the folder");
    await pane(page, "left").getByTestId("fc-tab-close").last().click();
    await until(
      page,
      (u) => document.querySelector("[data-testid=pane-left]")?.getAttribute("data-uri") === u,
      local(root),
      "closing the active tab did not load the remaining one",
    );
    check(
      (await pane(page, "left").getByTestId("fc-tab-close").count()) === 0,
      "a single tab still has a close button",
    );
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: new folder, rename and delete are checked on disk", async ({ browser, service }) => {
    const root = tree({ "keep.txt": "k", "old-name.txt": "content" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", root);
    await pane(page, "left").locator(".fc-footer").click();
    await page.keyboard.press("F7");
    await page.getByTestId("dialog-mkdir").waitFor();
    await page.getByTestId("dialog-input").fill("made-here");
    await page.getByTestId("dialog-input").press("Enter");
    await page.getByTestId("dialog-mkdir").waitFor({ state: "detached" });
    await waitRow(page, "left", "made-here", "the new folder is not listed");
    check(existsSync(join(root, "made-here")), "the folder was not made on disk");

    await cursorTo(page, "left", "old-name.txt");
    await page.keyboard.press("Shift+F6");
    await page.getByTestId("dialog-rename").waitFor();
    await page.getByTestId("dialog-input").fill("new-name.txt");
    await page.getByTestId("dialog-confirm").click();
    await waitRow(page, "left", "new-name.txt", "the renamed file is not listed");
    check(
      !existsSync(join(root, "old-name.txt")) && readFileSync(join(root, "new-name.txt"), "utf8") === "content",
      "the rename did not happen on disk",
    );

    // a rename onto an existing name fails in place and keeps the dialog
    await cursorTo(page, "left", "new-name.txt");
    await page.keyboard.press("Shift+F6");
    await page.getByTestId("dialog-input").fill("../escape.txt");
    await page.getByTestId("dialog-confirm").click();
    await page.locator("[data-testid=dialog-rename] [role=alert]").waitFor();
    check(!existsSync(join(root, "..", "escape.txt")), "a rename left its folder");
    // a name too long for the disk: the message quotes it whole and stays inside the dialog
    await page.getByTestId("dialog-input").fill("x".repeat(10_000));
    await page.getByTestId("dialog-confirm").click();
    await until(
      page,
      () => /too long/i.test(document.querySelector("[data-testid=dialog-rename] [role=alert]")?.textContent ?? ""),
      [],
      "a name too long for the disk gave no message",
    );
    const spill = await page.evaluate(() => {
      const dialog = document.querySelector("[data-testid=dialog-rename]").getBoundingClientRect();
      const alert = document.querySelector("[data-testid=dialog-rename] [role=alert]");
      return alert.getBoundingClientRect().right - dialog.right + (alert.scrollWidth - alert.clientWidth);
    });
    check(spill <= 0, `the message of a too long name runs ${spill} px out of the rename dialog`);
    await page.keyboard.press("Escape");
    await page.getByTestId("dialog-rename").waitFor({ state: "detached" });

    // delete two selected entries
    await pane(page, "left")
      .locator(`[data-testid=fc-row][data-name="made-here"]`)
      .click({ modifiers: ["Control"] });
    await pane(page, "left")
      .locator(`[data-testid=fc-row][data-name="new-name.txt"]`)
      .click({ modifiers: ["Control"] });
    await page.keyboard.press("F8");
    await page.getByTestId("dialog-delete").waitFor();
    check(
      (await page.getByTestId("delete-list").locator("li").count()) === 2,
      "the delete list does not name both targets",
    );
    await page.getByTestId("dialog-confirm").click();
    await waitNoRow(page, "left", "new-name.txt", "the deleted file is still listed");
    check(
      !existsSync(join(root, "made-here")) &&
        !existsSync(join(root, "new-name.txt")) &&
        existsSync(join(root, "keep.txt")),
      "the delete did not remove exactly the targets",
    );
    // the two refused renames are the failed requests
    const unexpected = problems.filter((p) => !p.includes("status of 400"));
    check(unexpected.length === 0 && problems.length === 2, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: pack then unpack gives identical bytes", async ({ browser, service }) => {
    const bytes = Buffer.alloc(300_000);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7919) % 251;
    const root = tree({ "src/data.bin": bytes, "src/notes/readme.md": "# inside\n", "out/": "", "restored/": "" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", join(root, "src"));
    await go(page, "right", join(root, "out"));
    await pane(page, "left")
      .locator(`[data-testid=fc-row][data-name="data.bin"]`)
      .click({ modifiers: ["Control"] });
    await pane(page, "left")
      .locator(`[data-testid=fc-row][data-name="notes"]`)
      .click({ modifiers: ["Control"] });
    await page.keyboard.press("Alt+F5");
    await page.getByTestId("dialog-archive").waitFor();
    await page.getByTestId("dialog-input").fill("bundle");
    await page.getByTestId("dialog-confirm").click();
    await page.getByTestId("dialog-archive").waitFor({ state: "detached" });
    await waitRow(page, "right", "bundle.zip", "the zip is not listed in the other pane");
    check(existsSync(join(root, "out", "bundle.zip")), "bundle.zip was not written into the other pane's folder");
    // Alt+F9 in the right pane with the cursor on the zip unpacks into the other (left) pane's folder
    await go(page, "left", join(root, "restored"));
    await cursorTo(page, "right", "bundle.zip");
    await page.keyboard.press("Alt+F9");
    await page.getByTestId("dialog-archive").waitFor();
    check(
      (await page.getByTestId("dialog-input").inputValue()) === local(join(root, "restored")),
      "the unpack destination is not the other pane's folder",
    );
    await page.getByTestId("dialog-confirm").click();
    await page.getByTestId("dialog-archive").waitFor({ state: "detached" });
    await waitRow(page, "left", "data.bin", "the unpacked file is not listed");
    check(sha(join(root, "restored", "data.bin")) === sha(join(root, "src", "data.bin")), "the unpacked bytes differ");
    check(
      readFileSync(join(root, "restored", "notes", "readme.md"), "utf8") === "# inside\n",
      "the unpacked folder's file differs",
    );
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: a file made outside appears by itself; a vanished folder falls back", async ({
    browser,
    service,
  }) => {
    const root = tree({ "watched/first.txt": "1", "gone/x.txt": "x" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", join(root, "watched"));
    await go(page, "right", join(root, "gone"));
    const made = Date.now();
    writeFileSync(join(root, "watched", "from-outside.txt"), "new");
    await waitRow(page, "left", "from-outside.txt", "a file made outside did not appear within 3.5 s", 3500);
    console.log(`     (the outside file showed ${Date.now() - made} ms after it was written)`);
    rmSync(join(root, "gone"), { recursive: true, force: true });
    if (routes.has("volumes")) {
      const answer = await (
        await fetch(`${service.baseUrl}/api/volumes`, { headers: { "X-Varmello-Token": service.token } })
      ).json();
      const first = Array.isArray(answer) ? (answer[0]?.uri ?? "") : "";
      if (first !== "" && first !== "local:///") {
        await until(
          page,
          (u) =>
            document
              .querySelector("[data-testid=pane-right]")
              ?.getAttribute("data-uri")
              ?.startsWith(u.replace(/\/+$/, "")),
          first,
          "the pane of a vanished folder did not fall back to the first volume",
          6000,
        );
      } else {
        await pane(page, "right").getByTestId("fc-error").waitFor({ timeout: 6000 });
      }
    } else {
      // without a volume list there is nothing to fall back to: the pane says what happened
      await pane(page, "right").getByTestId("fc-error").waitFor({ timeout: 6000 });
      check(
        (await pane(page, "right").getByTestId("fc-error").innerText()).match(/does not exist|not a directory/i),
        "the vanished folder's error does not say why",
      );
    }
    check(problems.filter((p) => !p.includes("Failed to load resource")).length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: a workspace named in the strip is made once and holds both panes' folders", async ({
    browser,
    service,
  }) => {
    if (!routes.has("upsert_workspace")) return;
    const root = tree({ "left/a.txt": "a", "right/b.txt": "b" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", join(root, "left"));
    await go(page, "right", join(root, "right"));
    const headers = { "x-varmello-token": service.token };
    const named = async () =>
      (await (await fetch(`${service.baseUrl}/api/workspaces`, { headers })).json()).filter(
        (workspace) => workspace.name === "Photo work",
      );
    // The page's writes of a workspace by that name: a doubled create sends its two at once, so
    // both are out by the time the first one's answer shows its toast.
    const writes = [];
    page.on("request", (request) => {
      if (request.method() === "PUT" && /\/api\/workspaces\/ws-/.test(request.url()))
        if ((request.postData() ?? "").includes('"Photo work"')) writes.push(request.url());
    });
    await page.getByTestId("ws-new").click();
    const box = page.getByTestId("ws-new-name");
    await box.fill("Photo work");
    // Enter closes the box; the browser's blur of the leaving box must not make a second one
    await box.press("Enter");
    await page.getByTestId("toast").filter({ hasText: 'Workspace created: "Photo work"' }).waitFor();
    check(writes.length === 1, `one name was written as ${writes.length} workspaces: ${writes.join(", ")}`);
    await poll(async () => (await named()).length > 0, "the named workspace never reached the service", 5000);
    const made = await named();
    check(made.length === 1, `the service holds ${made.length} workspaces of that name`);
    check(
      made[0]?.left_uri === local(join(root, "left")) && made[0]?.right_uri === local(join(root, "right")),
      `the new workspace holds ${made[0]?.left_uri} and ${made[0]?.right_uri}`,
    );
    for (const workspace of made)
      await fetch(`${service.baseUrl}/api/workspaces/${workspace.id}`, { method: "DELETE", headers });
    check(problems.filter((p) => !p.includes("Failed to load resource")).length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: layout, view mode, synchronised navigation and hotlist come back from the profile", async ({
    browser,
    service,
  }) => {
    if (!routes.has("profile_get") || !routes.has("profile_put")) {
      console.log("     (skipped: the service has no profile routes)");
      return;
    }
    const root = tree({ "kept/a.txt": "a", "other/": "" });
    const kept = local(join(root, "kept"));
    const first = await start(browser, service);
    await go(first.page, "left", join(root, "kept"));
    await first.page.getByTestId("layout-triple").click();
    await pane(first.page, "left").getByTestId("fc-view-compact").click();
    await first.page.getByTestId("sync-nav").check();
    await pane(first.page, "left").getByTestId("fc-star").click();
    // another module and back at once: the commander mounts again with what was just changed
    await first.page.locator(".rail button", { hasText: "Wendolary" }).first().click();
    await first.page.getByTestId("wendolary-view").waitFor();
    await first.page.locator(".rail button", { hasText: "Varmello" }).first().click();
    await first.page.getByTestId("commander").waitFor();
    await until(
      first.page,
      () => {
        const element = document.querySelector("[data-testid=commander]");
        return (
          [element?.dataset.layout, element?.dataset.viewMode, element?.dataset.syncNav].join() === "triple,compact,1"
        );
      },
      null,
      "the commander mounted again without the values just changed",
    );
    const saved = await profileHolds(
      service,
      (doc) =>
        doc.sections?.general?.layout_mode === "triple" &&
        doc.sections.general.view_mode === "compact" &&
        doc.sections.general.sync_nav === true &&
        (doc.sections.hotlist ?? []).some((item) => item.uri === kept),
      "the profile did not take the commander's changes",
    );
    check(
      saved.sections.hotlist.length === 1 && saved.sections.hotlist[0].label === "kept",
      `the hotlist item is ${JSON.stringify(saved.sections.hotlist)}`,
    );
    // the same browser after a reload
    await first.page.reload();
    await first.page.getByTestId("commander").waitFor();
    await until(
      first.page,
      () => document.querySelector("[data-testid=commander]")?.getAttribute("data-layout") === "triple",
      null,
      "the layout did not come back after a reload",
    );
    check(first.problems.length === 0, first.problems.join("\n"));
    await first.context.close();
    // a browser that never stored anything: everything comes from the service's document
    const second = await start(browser, service, undefined, { keepProfile: true });
    await until(
      second.page,
      () => {
        const element = document.querySelector("[data-testid=commander]");
        return (
          element?.getAttribute("data-layout") === "triple" &&
          element.getAttribute("data-view-mode") === "compact" &&
          element.getAttribute("data-sync-nav") === "1"
        );
      },
      null,
      "the layout, view mode and synchronised navigation did not come from the profile",
    );
    await second.page.getByTestId("inspector").waitFor();
    check(await second.page.getByTestId("sync-nav").isChecked(), "the synchronised navigation box is not checked");
    await until(
      second.page,
      (u) => (localStorage.getItem("quendrial-hotlist") ?? "").includes(u),
      kept,
      "the profile's hotlist was not written to browser storage",
    );
    await pane(second.page, "left").getByTestId("fc-hot-open").click();
    await pane(second.page, "left").getByTestId("fc-hotlist").getByRole("button", { name: "kept" }).click();
    await until(
      second.page,
      (u) => document.querySelector("[data-testid=pane-left]")?.getAttribute("data-uri") === u,
      kept,
      "the hotlist item from the profile did not navigate",
    );
    check(
      await pane(second.page, "left")
        .getByTestId("fc-star")
        .evaluate((button) => button.classList.contains("fc-starred")),
      "the star of a hotlist folder is not filled",
    );
    // un-starring goes back to the service too
    await pane(second.page, "left").getByTestId("fc-star").click();
    await profileHolds(
      service,
      (doc) => (doc.sections?.hotlist ?? []).length === 0,
      "un-starring did not reach the profile",
    );
    check(second.problems.length === 0, second.problems.join("\n"));
    await second.context.close();
    // a hotlist that only this browser knew (an older release kept it there) moves into the profile
    const third = await start(browser, service, undefined, {
      init: [
        {
          content: `localStorage.setItem("quendrial-hotlist", ${JSON.stringify(JSON.stringify([{ uri: local(join(root, "other")), label: "other" }]))});`,
        },
      ],
    });
    await profileHolds(
      service,
      (doc) => (doc.sections?.hotlist ?? []).some((item) => item.uri === local(join(root, "other"))),
      "a hotlist kept only in the browser was not moved into the profile",
    );
    check(
      (await third.page.getByTestId("commander").getAttribute("data-layout")) === "dual",
      "the reset profile did not start in the dual layout",
    );
    check(third.problems.length === 0, third.problems.join("\n"));
    await third.context.close();
    await resetCommanderProfile(service);
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: a regex filter, a trailing slash and an invalid expression", async ({ browser, service }) => {
    const root = tree({ "apple.txt": "", "Apricot.md": "", "banana.txt": "", "a[1].txt": "", "cherry/": "" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", root);
    const filter = pane(page, "left").getByTestId("fc-filter");
    const cases = [
      ["/^a.*\\.txt$/", ["a[1].txt", "apple.txt"]],
      ["/^AP/", ["apple.txt", "Apricot.md"]],
      ["an", ["banana.txt"]],
      ["/a[", []],
      ["[1]", ["a[1].txt"]],
      ["", ["cherry", "a[1].txt", "apple.txt", "Apricot.md", "banana.txt"]],
    ];
    for (const [text, expected] of cases) {
      await filter.fill(text);
      await until(
        page,
        (n) => Number(document.querySelector("[data-testid=pane-left] [data-testid=fc-count]")?.textContent) === n,
        expected.length,
        `the filter ${text} does not show ${expected.length} rows`,
      );
      const names = (await rowNames(page, "left")).sort();
      check(JSON.stringify(names) === JSON.stringify([...expected].sort()), `the filter ${text} shows ${names}`);
    }
    await filter.fill("/^b/");
    await pane(page, "left").locator(".fc-footer").click();
    await page.keyboard.press("F3");
    await page.getByTestId("viewer").waitFor();
    check(
      (await page.getByTestId("viewer").locator("h3").innerText()) === "banana.txt",
      "F3 did not act on the filtered row under the cursor",
    );
    // the size toggle is a drawn icon with a name (a window-symbol glyph showed as an empty box)
    const maximise = page.getByTestId("viewer-maximise");
    check((await maximise.getAttribute("title")) === "Maximise", "the viewer's size toggle has no name");
    check((await maximise.locator("svg").count()) === 1, "the viewer's size toggle is not an icon");
    await maximise.click();
    await until(
      page,
      () => document.querySelector(".fc-viewer")?.classList.contains("maximised") === true,
      undefined,
      "the size toggle did not maximise the viewer",
    );
    check((await maximise.getAttribute("title")) === "Restore size", "the maximised viewer's toggle is not named");
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("viewer: F3 edit and save changes the file; a draft survives; Open External hands no token out", async ({
    browser,
    service,
  }) => {
    const png = Buffer.from(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
      "base64",
    );
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" onload="localStorage.setItem('svg-ran', '1')"><rect width="4" height="4"/></svg>`;
    const root = tree({
      "notes.txt": "first line\n",
      "table.csv": "id;name,x;value\n1;a;2\n",
      "dot.png": png,
      "mark.svg": svg,
    });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", root);
    await cursorTo(page, "left", "notes.txt");
    await page.keyboard.press("F3");
    await page.getByTestId("viewer").waitFor();
    await until(
      page,
      () => document.querySelector("[data-testid=viewer-editor]")?.value === "first line\n",
      null,
      "the viewer did not load the text",
    );
    await page.getByTestId("viewer-edit").click();
    await page.getByTestId("viewer-editor").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("second line\n");
    check((await page.getByTestId("viewer").getAttribute("data-dirty")) === "1", "typing did not make the file dirty");
    await until(
      page,
      (k) => localStorage.getItem(k) !== null,
      `quendrial-draft:${local(join(root, "notes.txt"))}`,
      "no draft was written 1.2 s after typing",
      4000,
    );
    await page.keyboard.press("Control+s");
    await page.getByTestId("viewer-saved").waitFor();
    check(
      readFileSync(join(root, "notes.txt"), "utf8") === "first line\nsecond line\n",
      `the file on disk reads ${JSON.stringify(readFileSync(join(root, "notes.txt"), "utf8"))}`,
    );
    check(
      (await page.evaluate((k) => localStorage.getItem(k), `quendrial-draft:${local(join(root, "notes.txt"))}`)) ===
        null,
      "the draft stayed after saving",
    );
    await page.keyboard.press("Escape");
    await page.getByTestId("viewer").waitFor({ state: "detached" });
    // unsaved changes ask before closing
    await page.keyboard.press("F3");
    await page.getByTestId("viewer-edit").click();
    await page.getByTestId("viewer-editor").type("x");
    await page.keyboard.press("Escape");
    await page.getByTestId("viewer-ask").waitFor();
    await page.getByRole("button", { name: "Discard & Close" }).click();
    await page.getByTestId("viewer").waitFor({ state: "detached" });
    // CSV: the automatic delimiter counts the whole first line (two ";" against one ",")
    await cursorTo(page, "left", "table.csv");
    await page.keyboard.press("F3");
    await page.getByTestId("viewer-table").waitFor();
    check(
      (await page.getByTestId("viewer-table").locator("tr").first().locator("td").count()) === 4,
      "the csv header is not split into three columns at ';'",
    );
    await page.keyboard.press("Escape");
    // an image opens outside through a blob: address, never one with the token
    await cursorTo(page, "left", "dot.png");
    await page.keyboard.press("F3");
    await page.getByTestId("open-external").waitFor();
    const popup = context.waitForEvent("page");
    await page.getByTestId("open-external").click();
    const opened = await popup;
    check(opened.url().startsWith("blob:") && !opened.url().includes("token"), `Open External opened ${opened.url()}`);
    await opened.close();
    await page.screenshot({ path: join(artifacts, "viewer-image.png") });
    await page.keyboard.press("Escape");
    await page.getByTestId("viewer").waitFor({ state: "detached" });
    // an SVG can carry script and a blob: address has the page's own origin: Open External saves
    // it under its name instead of opening it there
    await cursorTo(page, "left", "mark.svg");
    await page.keyboard.press("F3");
    await page.getByTestId("open-external").waitFor();
    const popups = [];
    const onPopup = (other) => popups.push(other.url());
    context.on("page", onPopup);
    const [saved] = await Promise.all([page.waitForEvent("download"), page.getByTestId("open-external").click()]);
    context.off("page", onPopup);
    check(saved.suggestedFilename() === "mark.svg", `Open External of an SVG saved ${saved.suggestedFilename()}`);
    check(popups.length === 0, `Open External of an SVG opened ${popups.join(", ")}`);
    check((await page.evaluate(() => localStorage.getItem("svg-ran"))) === null, "the SVG's script ran in the page");
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("editor hand-over: F4 opens any file and F3 a Markdown file in the editor workspace", async ({
    browser,
    service,
  }) => {
    const root = tree({ "notes.txt": "plain text\n", "plan.md": "# Plan\n" });
    const { context, page, problems } = await start(browser, service);
    for (const [name, key, text] of [
      ["notes.txt", "F4", "plain text"],
      ["plan.md", "F3", "# Plan"],
    ]) {
      await go(page, "left", root);
      await cursorTo(page, "left", name);
      await page.keyboard.press(key);
      await page.getByTestId("lintorve-view").waitFor();
      await page.locator(`[data-testid=ed-tab][data-name="${name}"]`).waitFor();
      await until(
        page,
        (t) => document.querySelector("[data-testid=ed-text]")?.value.startsWith(t),
        text,
        `${key} did not open ${name} in the editor workspace`,
      );
      check((await page.getByTestId("viewer").count()) === 0, `${key} on ${name} also opened the viewer`);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("commander").waitFor();
    }
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: a dialog whose script cannot be fetched closes with a notice; the commander stays", async ({
    browser,
    service,
  }) => {
    const root = tree({ "from/notes.txt": "plain\n", "to/": "" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", join(root, "from"));
    await go(page, "right", join(root, "to"));
    // the script of each dialog is not fetched (as while the service is gone), then it is
    for (const [key, script, dialog] of [
      ["F3", "ViewerDialog", "viewer"],
      ["Control+Shift+D", "CompareDialog", "dialog-compare"],
      ["Control+M", "MultiRenameDialog", "dialog-multirename"],
      ["F5", "SmartCopy", "dialog-copy"],
    ]) {
      const pattern = new RegExp(`/assets/${script}-[^/]*\\.js$`);
      await page.route(pattern, (route) => route.abort());
      await cursorTo(page, "left", "notes.txt");
      await page.keyboard.press(key);
      await page.getByTestId("toast").filter({ hasText: "The local service cannot be reached." }).waitFor();
      check((await page.getByTestId("commander").count()) === 1, `${key} without its script replaced the commander`);
      check((await page.getByTestId(dialog).count()) === 0, `${key} without its script left ${dialog} open`);
      await page.unroute(pattern);
      // the keys work again and the next try opens the dialog
      await cursorTo(page, "left", "notes.txt");
      await page.keyboard.press(key);
      await page.getByTestId(dialog).waitFor();
      // Escape once the dialog holds the focus: on a busy machine it may be drawn a moment before
      // its keys are taken.
      await until(
        page,
        (id) => document.activeElement?.closest(`[data-testid="${id}"]`) != null,
        dialog,
        `${dialog} did not take the focus`,
      );
      // Escape is ignored while the dialog is busy (the compare dialog compares the panes as it
      // opens, which takes long on a busy machine): it is pressed again until the dialog is gone.
      for (let tries = 0; (await page.getByTestId(dialog).count()) > 0; tries++) {
        check(tries < 60, `${dialog} did not close on Escape`);
        await page.keyboard.press("Escape");
        await page
          .getByTestId(dialog)
          .waitFor({ state: "detached", timeout: 1000 })
          .catch(() => {});
      }
    }
    const unexpected = problems.filter(
      (p) => !p.includes("ERR_FAILED") && !p.includes("could not be loaded") && !p.includes("dynamically imported"),
    );
    check(unexpected.length === 0, unexpected.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("picker: the unpack destination is chosen by browsing; a favourite lands in both keys", async ({
    browser,
    service,
  }) => {
    const root = tree({ "a.zip": "", "target/deep/": "", "target/file.txt": "x" });
    execFileSync("python3", [
      "-c",
      "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('in.txt','zipped'); z.close()",
      join(root, "a.zip"),
    ]);
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", root);
    await go(page, "right", join(root, "target"));
    await cursorTo(page, "left", "a.zip");
    await page.keyboard.press("Alt+F9");
    await page.getByTestId("dialog-archive").waitFor();
    await page.locator("[data-testid=dialog-archive] .fc-row-inline button").click();
    const picker = page.getByTestId("file-picker");
    await picker.waitFor();
    await until(
      page,
      (u) => document.querySelector("[data-testid=file-picker]")?.getAttribute("data-folder") === u,
      local(join(root, "target")),
      "the picker did not start at the destination",
    );
    check((await picker.getByTestId("fp-entry").count()) === 1, "a folder picker lists files");
    await picker.locator('[data-testid=fp-entry][data-name="deep"]').dblclick();
    await until(
      page,
      (u) => document.querySelector("[data-testid=file-picker]")?.getAttribute("data-folder") === u,
      local(join(root, "target", "deep")),
      "the picker did not open the folder",
    );
    await picker.locator("button", { hasText: "★" }).click();
    const keys = await page.evaluate(() => [
      localStorage.getItem("quendrial-browse-favorites"),
      localStorage.getItem("quendrial-hotlist"),
    ]);
    check(
      keys.every((value) => (value ?? "").includes("/target/deep")),
      `the favourite is not in both keys: ${keys}`,
    );
    await picker.getByTestId("fp-confirm").click();
    await picker.waitFor({ state: "detached" });
    check(
      (await page.getByTestId("dialog-input").inputValue()) === local(join(root, "target", "deep")),
      "the picked folder is not the destination",
    );
    await page.getByTestId("dialog-confirm").click();
    await waitRow(page, "right", "in.txt", "the archive was not unpacked into the picked folder");
    check(readFileSync(join(root, "target", "deep", "in.txt"), "utf8") === "zipped", "the unpacked file differs");
    // starring a folder in the commander keeps the picker's favourite in the shared key and the profile
    await pane(page, "left").getByTestId("fc-star").click();
    const hotlist = JSON.parse((await page.evaluate(() => localStorage.getItem("quendrial-hotlist"))) ?? "[]").map(
      (item) => item.uri,
    );
    check(
      hotlist.includes(local(root)) && hotlist.some((uri) => uri.endsWith("/target/deep")),
      `the shared hotlist key holds ${hotlist}`,
    );
    if (routes.has("profile_put")) {
      await profileHolds(
        service,
        (doc) => (doc.sections?.hotlist ?? []).length === 2,
        "the profile did not take both hotlist items",
      );
    }
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("new file: F2 with a chosen type writes its template; the name warns when it exists", async ({
    browser,
    service,
  }) => {
    const root = tree({ "taken.txt": "" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", root);
    await pane(page, "left").locator(".fc-footer").click();
    await page.keyboard.press("F2");
    await page.getByTestId("dialog-newfile").waitFor();
    await page.getByTestId("dialog-input").fill("taken.txt");
    await page.locator("[data-testid=dialog-newfile] .fc-warning").waitFor();
    await page.getByTestId("dialog-input").fill("data");
    await page.getByTestId("type-csv").click();
    check(
      (await page.getByTestId("dialog-input").inputValue()) === "data.csv",
      "choosing csv did not give the name its extension",
    );
    // focusing the name selects the part before the extension; replace the whole text
    await page.getByTestId("dialog-input").press("Control+a");
    await page.getByTestId("dialog-input").pressSequentially("data");
    await page.getByTestId("newfile-open").uncheck();
    check(
      (await page.getByTestId("dialog-input").inputValue()) === "data",
      `the name reads ${await page.getByTestId("dialog-input").inputValue()}`,
    );
    await page.getByTestId("dialog-confirm").click();
    await page.getByTestId("dialog-newfile").waitFor({ state: "detached" });
    await waitRow(page, "left", "data", "the new file is not listed");
    check(
      readFileSync(join(root, "data"), "utf8") === "id,name,value\n",
      `the new file holds ${JSON.stringify(readFileSync(join(root, "data"), "utf8"))}`,
    );
    // F1 opens the Markdown file in the editor workspace at once
    await page.keyboard.press("F1");
    await page.getByTestId("dialog-confirm").click();
    await page.getByTestId("lintorve-view").waitFor();
    await page.locator('[data-testid=ed-tab][data-name="note.md"]').waitFor();
    check(readFileSync(join(root, "note.md"), "utf8") === "# note\n\n", "the Markdown template is not written");
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("compare: the plan under mirror, then execute makes the folders equal", async ({ browser, service }) => {
    const root = tree({
      "L/a.txt": "only left",
      "L/b.txt": "left version, longer",
      "L/same.txt": "same",
      "R/b.txt": "right",
      "R/same.txt": "same",
      "R/c.txt": "only right",
    });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", join(root, "L"));
    await go(page, "right", join(root, "R"));
    await pane(page, "left").locator(".fc-footer").click();
    await page.keyboard.press("Control+Shift+D");
    await page.getByTestId("dialog-compare").waitFor();
    await until(
      page,
      () => document.querySelectorAll("[data-testid=compare-table] tr").length === 3,
      null,
      "the comparison did not list three differences",
    );
    // a file on one side only has nothing to diff against and no size on the other side; the
    // file on both sides has its Diff
    const cells = (path) =>
      page
        .locator(`[data-testid=compare-table] tr[data-path="${path}"] td`)
        .evaluateAll((tds) => tds.map((td) => td.textContent));
    for (const [path, hasDiff] of [
      ["a.txt", false],
      ["c.txt", false],
      ["b.txt", true],
    ]) {
      const row = await cells(path);
      check(row[5].includes("Diff") === hasDiff, `the row of ${path} reads ${JSON.stringify(row)}`);
      if (!hasDiff) check(!row.includes("0 B"), `the row of ${path} shows a size for its missing side: ${row}`);
    }
    await page.getByTestId("compare-preset").selectOption("mirror_lr");
    const totals = await page.getByTestId("compare-totals").innerText();
    check(totals.includes("2 A→B") && totals.includes("1 delete"), `the mirror plan reads ${totals}`);
    // three clicks on an only-left badge come back to copying
    const badge = page.locator('[data-testid=compare-table] tr[data-path="a.txt"] [data-testid=compare-badge]');
    for (const expected of ["🗑", "⊘", "→"]) {
      await badge.click();
      check(
        (await badge.innerText()) === expected,
        `the badge reads ${await badge.innerText()} instead of ${expected}`,
      );
    }
    await page.getByTestId("compare-execute").click();
    await page.getByTestId("compare-status").waitFor({ timeout: 15_000 });
    const deadline = Date.now() + 20_000;
    const listing = (dir) =>
      readdirSync(dir)
        .sort()
        .map((name) => `${name}:${readFileSync(join(dir, name), "utf8")}`)
        .join("|");
    while (listing(join(root, "L")) !== listing(join(root, "R")) && Date.now() < deadline)
      await page.waitForTimeout(100);
    check(
      listing(join(root, "L")) === listing(join(root, "R")),
      `after the sync L is ${listing(join(root, "L"))} and R is ${listing(join(root, "R"))}`,
    );
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("multi-rename: the preview equals the result on disk and undo restores the names", async ({
    browser,
    service,
  }) => {
    const root = tree({ "Photo One.JPG": "1", "photo two.jpg": "2", "third.txt": "3" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", root);
    await pane(page, "left").locator(".fc-footer").click();
    await page.keyboard.press("Control+m");
    await page.getByTestId("dialog-multirename").waitFor();
    await page.getByTestId("token-[C]").click();
    check(
      (await page.getByTestId("rename-mask").inputValue()) === "[C].[E]",
      "the [C] button did not replace the default mask",
    );
    await page.getByTestId("rename-case").selectOption("lower");
    await until(
      page,
      () =>
        [...document.querySelectorAll("[data-testid=rename-preview] tr")].length === 3 &&
        [...document.querySelectorAll("[data-testid=rename-preview] tr")].every((row) => {
          const name = row.getAttribute("data-new") ?? "";
          return /^\d{3}\./.test(name) && name === name.toLowerCase();
        }),
      null,
      "the preview did not follow the rules",
    );
    const preview = await page
      .locator("[data-testid=rename-preview] tr")
      .evaluateAll((rows) => rows.map((row) => row.getAttribute("data-new")));
    await page.getByTestId("rename-apply").click();
    await page.getByTestId("rename-status").waitFor();
    const onDisk = readdirSync(root).sort();
    check(
      JSON.stringify(onDisk) === JSON.stringify([...preview].sort()),
      `the preview was ${preview} but the disk holds ${onDisk}`,
    );
    await waitRow(page, "left", preview[0], "the pane did not reload after the rename");
    await page.getByTestId("rename-tab-undo").click();
    await page.getByTestId("rename-undo").first().click();
    await until(
      page,
      () => /Reverted 3/.test(document.querySelector("[data-testid=rename-status]")?.textContent ?? ""),
      null,
      "the undo did not report three files",
    );
    check(
      JSON.stringify(readdirSync(root).sort()) === JSON.stringify(["Photo One.JPG", "photo two.jpg", "third.txt"]),
      `undo left ${readdirSync(root)}`,
    );
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("copy: F5 to the other pane through smart copy, the strip follows the job, the copy matches", async ({
    browser,
    service,
  }) => {
    if (!routes.has("create_transfer") || !routes.has("brindlet_plan")) {
      console.log("     (skipped: the service has no transfer routes yet)");
      return;
    }
    const bytes = Buffer.alloc(2_000_000, 3);
    const root = tree({ "from/big.bin": bytes, "from/small.txt": "small", "to/": "" });
    const { context, page, problems } = await start(browser, service);
    page.on("response", async (response) => {
      if (response.status() >= 400)
        problems.push(
          `${response.status()} ${response.url().replace(/token=[^&]*/, "token=…")}: ${await response.text().catch(() => "")}`,
        );
    });
    await go(page, "left", join(root, "from"));
    await go(page, "right", join(root, "to"));
    await pane(page, "left")
      .locator(`[data-testid=fc-row][data-name="big.bin"]`)
      .click({ modifiers: ["Control"] });
    await pane(page, "left")
      .locator(`[data-testid=fc-row][data-name="small.txt"]`)
      .click({ modifiers: ["Control"] });
    await page.keyboard.press("F5");
    await page.getByTestId("dialog-copy").waitFor();
    await until(
      page,
      () => document.querySelectorAll("[data-testid=bc-row]").length === 2,
      null,
      "smart copy did not plan the two sources",
    );
    await page.screenshot({ path: join(artifacts, "smart-copy-dialog.png") });
    await page.getByTestId("bc-start").click();
    await page.getByTestId("dialog-copy").waitFor({ state: "detached" });
    await page.getByTestId("transfer-strip").waitFor();
    await until(
      page,
      () => document.querySelector("[data-testid=transfer-strip]")?.getAttribute("data-status") === "completed",
      null,
      "the strip did not follow the job to completed",
      30_000,
    );
    await waitRow(page, "right", "big.bin", "the right pane did not reload after the job");
    check(
      sha(join(root, "to", "big.bin")) === sha(join(root, "from", "big.bin")) &&
        readFileSync(join(root, "to", "small.txt"), "utf8") === "small",
      "the copy differs from the source",
    );
    await page.screenshot({ path: join(artifacts, "commander-transfer.png") });
    // the job inspector lists the job's items from the service
    await page.getByTestId("strip-details").click();
    await page.getByTestId("job-inspector").waitFor();
    await until(
      page,
      () =>
        [...document.querySelectorAll("[data-testid=job-inspector] .fc-table tr")].filter((row) =>
          /big\.bin|small\.txt/.test(row.textContent ?? ""),
        ).length === 2,
      null,
      "the inspector does not list the two copied items",
    );
    await page.keyboard.press("Escape");
    await page.getByTestId("job-inspector").waitFor({ state: "detached" });
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("job inspector: a job whose items failed continues them at a new destination", async ({ browser, service }) => {
    if (!routes.has("continue_transfer") || !routes.has("transfer_items")) {
      console.log("     (skipped: the service has no job recovery routes)");
      return;
    }
    // the destination holds a file where the copied folder must go, so its file fails
    const root = tree({ "from/d/x.txt": "payload", "to/d": "in the way", "elsewhere/": "" });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", join(root, "from"));
    await go(page, "right", join(root, "to"));
    await pane(page, "left").locator(`[data-testid=fc-row][data-name="d"]`).click();
    await page.keyboard.press("F5");
    await page.getByTestId("dialog-copy").waitFor();
    await until(
      page,
      () => document.querySelectorAll("[data-testid=bc-row]").length === 1,
      null,
      "smart copy did not plan the folder",
    );
    await page.getByTestId("bc-start").click();
    await page.getByTestId("dialog-copy").waitFor({ state: "detached" });
    const strip = page.getByTestId("transfer-strip");
    await until(
      page,
      () =>
        ["completed_with_errors", "failed"].includes(
          document.querySelector("[data-testid=transfer-strip]")?.getAttribute("data-status") ?? "",
        ),
      null,
      "the job whose file cannot be written did not end with errors",
      30_000,
    );
    const jobId = await strip.getAttribute("data-job");
    await page.getByTestId("strip-details").click();
    await page.getByTestId("job-inspector").waitFor();
    await until(
      page,
      () =>
        [...document.querySelectorAll("[data-testid=ji-item]")].some(
          (row) => row.getAttribute("data-status") === "failed" && /x\.txt/.test(row.textContent ?? ""),
        ),
      null,
      "the inspector does not list the failed item",
    );
    const continued = page.waitForResponse((response) =>
      response.url().includes(`/api/transfers/${encodeURIComponent(jobId)}/continue`),
    );
    await page.getByTestId("ji-dest").fill(local(join(root, "elsewhere")));
    await page.getByTestId("ji-continue").click();
    const answer = await continued;
    check(answer.ok(), `continuing answered ${answer.status()}: ${await answer.text()}`);
    const body = JSON.parse(answer.request().postData() ?? "{}");
    check(
      body.new_dest_dir === local(join(root, "elsewhere")) &&
        body.include_failed === true &&
        body.include_pending === true,
      `the continue request was ${JSON.stringify(body)}`,
    );
    const jobs = async () =>
      JSON.stringify(
        (
          await (
            await fetch(`${service.baseUrl}/api/transfers`, { headers: { "x-varmello-token": service.token } })
          ).json()
        ).map((job) => [
          job.id === jobId ? "this" : job.id.slice(0, 8),
          job.status,
          job.completed_files,
          job.failed_files,
          job.pending_files,
          job.pause_reason ?? "",
        ]),
      );
    await until(
      page,
      (id) => {
        const element = document.querySelector("[data-testid=transfer-strip]");
        return element?.getAttribute("data-job") === id && element.getAttribute("data-status") === "completed";
      },
      jobId,
      "the continued job did not complete",
      30_000,
    ).catch(async (failure) => {
      throw new Error(`${failure.message}; the service's jobs: ${await jobs()}`);
    });
    check(
      readFileSync(join(root, "elsewhere", "d", "x.txt"), "utf8") === "payload",
      "the continued file is not at the new destination",
    );
    check(readFileSync(join(root, "to", "d"), "utf8") === "in the way", "the file in the way was changed");
    await page.keyboard.press("Escape");
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: a folder of 100,000 files lists and scrolls without blocking the page", async ({
    browser,
    service,
  }) => {
    const root = scratchFolder("quendrial-fc-big-");
    for (let i = 0; i < 100_000; i += 1) writeFileSync(join(root, `file-${String(i).padStart(6, "0")}.txt`), "");
    const { context, page, problems } = await start(browser, service);
    const started = Date.now();
    await go(page, "left", root);
    await waitRow(page, "left", "file-000000.txt", "the first rows did not show", 60_000);
    const firstRows = Date.now() - started;
    check(
      Number(await pane(page, "left").getByTestId("fc-count").innerText()) === 100_000,
      "the pane does not count 100,000 entries",
    );
    const frames = await page.evaluate(async () => {
      const body = document.querySelector("[data-testid=pane-left] [data-testid=fc-body]");
      const times = [];
      let last = performance.now();
      let rendered = 0;
      for (let step = 0; step < 240; step += 1) {
        body.scrollTop = (body.scrollHeight - body.clientHeight) * (step / 239);
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const now = performance.now();
        times.push(now - last);
        last = now;
        rendered = Math.max(rendered, body.querySelectorAll("[data-testid=fc-row]").length);
      }
      times.sort((a, b) => a - b);
      const sum = times.reduce((a, b) => a + b, 0);
      return {
        mean: sum / times.length,
        p95: times[Math.floor(times.length * 0.95)],
        max: times[times.length - 1],
        rendered,
      };
    });
    await waitRow(page, "left", "file-099999.txt", "the last row is not reachable by scrolling");
    console.log(
      `     (100,000 entries: first rows after ${firstRows} ms; scroll frames mean ${frames.mean.toFixed(1)} ms, p95 ${frames.p95.toFixed(1)} ms, max ${frames.max.toFixed(1)} ms; at most ${frames.rendered} rows in the page)`,
    );
    check(frames.rendered < 120, `${frames.rendered} rows were in the page at once: the list is not virtualised`);
    await pane(page, "left").locator(".fc-footer").click();
    await page.keyboard.press("End").catch(() => {});
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: screenshots in both themes", async ({ browser, service }) => {
    const root = tree({
      "Documents/report.pdf": "%PDF",
      "Photos/": "",
      "archive.zip": "PK",
      "notes.md": "# n",
      "data.csv": "a,b\n",
      "script.sh": "echo",
    });
    const { context, page, problems } = await start(browser, service);
    await go(page, "left", root);
    await go(page, "right", join(root, "Documents"));
    await pane(page, "left").locator(`[data-testid=fc-row][data-name="notes.md"]`).click();
    await pane(page, "left")
      .locator(`[data-testid=fc-row][data-name="data.csv"]`)
      .click({ modifiers: ["Control"] });
    await page.screenshot({ path: join(artifacts, "commander-light.png") });
    await page.getByTestId("theme-toggle").click();
    await until(
      page,
      () => document.documentElement.dataset.theme === "dark",
      null,
      "the theme did not switch to dark",
    );
    // the theme's save of the workspace carries both panes' folders too
    const headers = { "x-varmello-token": service.token };
    const folders = { left: local(root), right: local(join(root, "Documents")) };
    let stored = null;
    for (const deadline = Date.now() + 10_000; Date.now() < deadline;) {
      const list = await (await fetch(`${service.baseUrl}/api/workspaces`, { headers })).json();
      stored = list.find((w) => w.id === "default") ?? list[0];
      if (stored?.theme === "dark" && stored.left_uri === folders.left && stored.right_uri === folders.right) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    check(
      stored?.theme === "dark" && stored.left_uri === folders.left && stored.right_uri === folders.right,
      `the workspace saved with the theme holds ${JSON.stringify({ theme: stored?.theme, left: stored?.left_uri, right: stored?.right_uri })}`,
    );
    // the palette's layout command reaches the commander
    await page.keyboard.press("Control+Shift+P");
    await page.locator(".palette-input").fill("Triple");
    await page.locator('.palette-row.active[data-command="cmd-layout-3p"]').waitFor();
    await page.locator(".palette-input").press("Enter");
    await page.getByTestId("inspector").waitFor();
    await page.screenshot({ path: join(artifacts, "commander-dark.png") });
    await pane(page, "left").locator(`[data-testid=fc-row][data-name="notes.md"]`).click({ button: "right" });
    await page.getByTestId("context-menu").waitFor();
    await page.screenshot({ path: join(artifacts, "commander-menu-dark.png") });
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    // the phone layout: one pane and the action bar
    const phone = await start(browser, service, { width: 390, height: 844 });
    await go(phone.page, "left", root);
    check((await phone.page.getByTestId("pane-right").count()) === 0, "the phone layout shows both panes");
    await phone.page.getByTestId("phone-bar").waitFor();
    await phone.page.screenshot({ path: join(artifacts, "commander-phone.png") });
    check(phone.problems.length === 0, phone.problems.join("\n"));
    await phone.context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("commander: the phone's action bar stays reachable under the chat orb, also docked as low as it goes", async ({
    browser,
    service,
  }) => {
    const root = tree({ "a.txt": "a", "b.txt": "b" });
    const { context, page, problems } = await start(browser, service, { width: 390, height: 844 }, { orb: true });
    await go(page, "left", root);
    const bar = page.getByTestId("phone-bar");
    await bar.getByRole("button", { name: "Select", exact: true }).click();
    const done = bar.getByRole("button", { name: "Done", exact: true });
    await done.waitFor();
    // the orb dragged down as far as a drag takes it, and released there
    const orb = await page.getByTestId("chat-orb-open").boundingBox();
    await page.mouse.move(orb.x + orb.width / 2, orb.y + orb.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 10; step += 1)
      await page.mouse.move(orb.x + orb.width / 2, orb.y + orb.height / 2 + step * 20);
    await page.mouse.up();
    await done.scrollIntoViewIfNeeded();
    await until(
      page,
      () => {
        const orbBox = document.querySelector("[data-testid=chat-orb]").getBoundingClientRect();
        const barBox = document.querySelector("[data-testid=phone-bar]").getBoundingClientRect();
        return orbBox.bottom <= barBox.top;
      },
      null,
      "the chat orb lies over the phone's action bar",
    );
    await page.screenshot({ path: join(artifacts, "commander-phone-orb.png") });
    // a tap at the middle of every button of the bar reaches that button
    const missed = await bar.getByRole("button").evaluateAll((buttons) =>
      buttons.flatMap((button) => {
        button.scrollIntoView({ inline: "nearest" });
        const box = button.getBoundingClientRect();
        const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        return button.contains(hit) ? [] : [`${button.textContent} (${hit?.className ?? "nothing"})`];
      }),
    );
    check(missed.length === 0, `a tap on these bar buttons reaches something else: ${missed.join(", ")}`);
    const box = await done.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await bar.getByRole("button", { name: "Select", exact: true }).waitFor();
    check((await page.getByTestId("chat-orb-sheet").count()) === 0, "the tap on Done opened the chat orb's sheet");
    check(problems.length === 0, problems.join("\n"));
    await context.close();
  });

  test("compare on the phone: sizes and states keep their words whole in the narrow table", async ({
    browser,
    service,
  }) => {
    const root = tree({
      "L/a-rather-long-name-only-on-the-left.txt": "only left",
      "L/b.txt": "left version, longer",
      "R/b.txt": "right",
      "R/c.txt": "only right",
    });
    const { context, page, problems } = await start(browser, service, { width: 390, height: 844 });
    await go(page, "left", join(root, "L"));
    // the phone shows one pane: the side switch brings the right one
    await page.getByTestId("phone-bar").getByRole("button").first().click();
    await pane(page, "right").waitFor();
    await go(page, "right", join(root, "R"));
    await page.keyboard.press("Control+Shift+D");
    await page.getByTestId("dialog-compare").waitFor();
    await until(
      page,
      () => document.querySelectorAll("[data-testid=compare-table] tr").length === 3,
      null,
      "the comparison did not list three differences",
    );
    // the left size, the state and the right size: a word drawn on two lines is broken
    const broken = await page.locator("[data-testid=compare-table] tr").evaluateAll((rows) =>
      rows.flatMap((row) =>
        [2, 3, 4].flatMap((index) => {
          const cell = row.children[index];
          const text = cell.firstChild;
          if (!text || text.nodeType !== Node.TEXT_NODE) return [];
          const words = [];
          for (const match of text.textContent.matchAll(/\S+/g)) {
            const range = document.createRange();
            range.setStart(text, match.index);
            range.setEnd(text, match.index + match[0].length);
            const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
            if (lines.size > 1) words.push(match[0]);
          }
          return words;
        }),
      ),
    );
    await page.screenshot({ path: join(artifacts, "compare-phone.png") });
    check(broken.length === 0, `words broken across lines: ${JSON.stringify(broken)}`);
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  test("viewer on the phone: the file's name heads the dialog above its tools", async ({ browser, service }) => {
    const root = tree({ "data.csv": "id;name\n1;a\n" });
    const { context, page, problems } = await start(browser, service, { width: 390, height: 844 });
    await go(page, "left", root);
    // a tap on a file opens it on the phone
    await pane(page, "left").locator(`[data-testid=fc-row][data-name="data.csv"]`).click();
    await page.getByTestId("viewer").waitFor();
    const title = page.locator(".fc-viewer .fc-modal-head h3");
    const shown = await title.evaluate((head) => ({
      text: head.textContent,
      width: head.clientWidth,
      needed: head.scrollWidth,
    }));
    await page.screenshot({ path: join(artifacts, "viewer-phone.png") });
    check(
      shown.text === "data.csv" && shown.width > 0 && shown.width >= shown.needed,
      `the viewer's title is ${shown.width} px of the ${shown.needed} px that ${JSON.stringify(shown.text)} needs`,
    );
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(root, { recursive: true, force: true });
  });

  return { routes, tree, start, go, pane, waitRow, local, resetWorkspace, acceptedInit: kAccepted };
}
