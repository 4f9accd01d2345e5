// End-to-end check of the shared file picker against the real service: its quick places come
// from the service's home folder, the columns view walks a temporary tree there, the deep
// search finds a file by name, and the picked file reaches the view that opened the picker.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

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
const local = (path) => `local://${path}`;

export function registerPickerTests({ test, check, until, openPage, artifacts, serviceBinary }) {
  const routes = new Set(
    JSON.parse(execFileSync(serviceBinary, ["--print-routes"], { encoding: "utf8" })).map((row) => row.name),
  );

  test("picker: quick places, the columns view, a deep search by name and the picked file", async ({
    browser,
    service,
  }) => {
    if (!routes.has("browse_quick_places") || !routes.has("brindlet_plan")) {
      console.log("     (skipped: the service has no file browser or smart copy routes yet)");
      return;
    }
    const documents = join(service.home, "Documents");
    const project = join(documents, "picker-project");
    mkdirSync(join(project, "src"), { recursive: true });
    writeFileSync(join(project, "readme.txt"), "read me");
    writeFileSync(join(project, "src", "needle-notes.md"), "# found by name\n");
    const source = mkdtempSync(join(tmpdir(), "quendrial-fp-"));
    writeFileSync(join(source, "first.txt"), "first");

    const { context, page, problems } = await openPage(browser, undefined, [kAccepted]);
    page.on("response", async (response) => {
      if (response.url().includes("/api/browse/") && response.status() >= 400)
        problems.push(`${response.status()} ${response.url().replace(/token=[^&]*/, "token=…")}`);
    });
    await page.goto(`${service.baseUrl}/?token=${service.token}`);
    await page.getByTestId("commander").waitFor();
    // Smart copy of one file opens; its "Add sources" opens the picker.
    const left = page.getByTestId("pane-left");
    await left.getByTestId("fc-crumbs").click({ position: { x: 5, y: 5 } });
    await left.getByTestId("fc-path-input").fill(local(source));
    await left.getByTestId("fc-path-input").press("Enter");
    await left.locator('[data-testid=fc-row][data-name="first.txt"]').click();
    await page.keyboard.press("F5");
    await page.getByTestId("dialog-copy").waitFor();
    await until(
      page,
      () => document.querySelectorAll("[data-testid=bc-row]").length === 1,
      null,
      "smart copy did not list its one source",
    );
    await page.getByTestId("bc-add-sources").click();
    const picker = page.getByTestId("file-picker");
    await picker.waitFor();
    const folderIs = (uri, message) =>
      until(
        page,
        (u) => document.querySelector("[data-testid=file-picker]")?.getAttribute("data-folder") === u,
        uri,
        message,
      );

    // The quick places of the service's home folder.
    const place = picker.locator("[data-testid=fp-place][data-place=documents]");
    await place.waitFor();
    check((await place.textContent()) === "Documents", `the documents place reads ${await place.textContent()}`);
    check(
      (await picker.locator("[data-testid=fp-place][data-place=home]").count()) === 1,
      "the home folder is not a quick place",
    );
    // A drive shows its free space only when its size is known (the home folder's volume is not).
    const drives = await picker
      .getByTestId("fp-drive")
      .evaluateAll((rows) =>
        rows.map((row) => [row.getAttribute("data-uri"), row.querySelector("small")?.textContent ?? ""]),
      );
    const home = drives.find(([uri]) => uri === local(service.home));
    check(home && home[1] === "", `the home drive reads ${JSON.stringify(home)} among ${JSON.stringify(drives)}`);
    check(
      drives.some(([uri, free]) => uri !== local(service.home) && /\d/.test(free)),
      `no drive shows its free space: ${JSON.stringify(drives)}`,
    );
    await place.click();
    await folderIs(local(documents), "the documents place did not open its folder");

    // The columns view: each chosen folder opens in a new column after the chosen one.
    await picker.getByTestId("fp-view-columns").click();
    const columnUris = () =>
      picker
        .getByTestId("fp-column")
        .evaluateAll((columns) => columns.map((column) => column.getAttribute("data-uri")));
    await picker.locator('[data-testid=fp-column] [data-testid=fp-column-entry][data-name="picker-project"]').click();
    await until(
      page,
      () => document.querySelectorAll("[data-testid=fp-column]").length === 2,
      null,
      "the project folder did not open a second column",
    );
    await picker.locator('[data-testid=fp-column]:nth-child(2) [data-testid=fp-column-entry][data-name="src"]').click();
    await until(
      page,
      () => document.querySelectorAll("[data-testid=fp-column]").length === 3,
      null,
      "the src folder did not open a third column",
    );
    const uris = await columnUris();
    check(
      JSON.stringify(uris) === JSON.stringify([local(documents), local(project), local(join(project, "src"))]),
      `the columns are ${uris}`,
    );
    await folderIs(local(join(project, "src")), "the current folder does not follow the last column");
    check(
      (await picker
        .locator('[data-testid=fp-column]:nth-child(3) [data-testid=fp-column-entry][data-name="needle-notes.md"]')
        .count()) === 1,
      "the last column does not list the file",
    );
    await page.screenshot({ path: join(artifacts, "picker-columns.png") });
    // Choosing another folder in the first column replaces the columns after it.
    await picker
      .locator('[data-testid=fp-column]:nth-child(1) [data-testid=fp-column-entry][data-name="picker-project"]')
      .click();
    await until(
      page,
      () => document.querySelectorAll("[data-testid=fp-column]").length === 2,
      null,
      "an earlier column did not close the later ones",
    );

    // The deep search from the documents folder over this machine finds the file by name.
    await place.click();
    await folderIs(local(documents), "the documents place did not open its folder again");
    await picker.getByTestId("fp-filter").fill("NEEDLE");
    await picker.locator(".fp-search button", { hasText: "This Machine & Drives" }).click();
    await picker.getByTestId("fp-deep-search").click();
    const hit = picker.locator('[data-testid=fp-hits] [data-testid=fp-entry][data-name="needle-notes.md"]');
    await hit.waitFor();
    check(
      (await picker.locator("[data-testid=fp-hits] [data-testid=fp-entry]").count()) === 1,
      "the search found more than the one file",
    );
    check((await hit.textContent()).includes("Aktív mappa · local"), `the hit reads ${await hit.textContent()}`);
    await hit.click();
    // The estimate before sending comes from the service.
    const estimate = picker.getByTestId("fp-estimate");
    await estimate.waitFor();
    await until(
      page,
      () => /1 files · 0 folders · 16 B/.test(document.querySelector("[data-testid=fp-estimate]")?.textContent ?? ""),
      null,
      "the estimate does not count the picked file",
    );
    check(
      (await estimate.textContent()).includes("Mode: Direct encrypted attachment"),
      `the estimate reads ${await estimate.textContent()}`,
    );
    await page.screenshot({ path: join(artifacts, "picker-search.png") });
    await picker.getByTestId("fp-confirm").click();
    await picker.waitFor({ state: "detached" });
    const picked = local(join(project, "src", "needle-notes.md"));
    await until(
      page,
      (u) => [...document.querySelectorAll("[data-testid=bc-row]")].some((row) => row.getAttribute("data-uri") === u),
      picked,
      "the picked file did not reach smart copy",
    );

    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(source, { recursive: true, force: true });
    rmSync(project, { recursive: true, force: true });
  });

  test("picker: on the phone the places stand above the list, which keeps the dialog's width", async ({
    browser,
    service,
  }) => {
    if (!routes.has("browse_quick_places") || !routes.has("brindlet_plan")) {
      console.log("     (skipped: the service has no file browser or smart copy routes yet)");
      return;
    }
    const source = mkdtempSync(join(tmpdir(), "quendrial-fp-"));
    writeFileSync(join(source, "first.txt"), "first");
    const { context, page, problems } = await openPage(browser, { width: 390, height: 844 }, [kAccepted]);
    await page.goto(`${service.baseUrl}/?token=${service.token}`);
    await page.getByTestId("commander").waitFor();
    // Smart copy of one file selected on the phone opens; its "Add sources" opens the picker, with
    // its preview panel shown.
    const left = page.getByTestId("pane-left");
    await left.getByTestId("fc-crumbs").click({ position: { x: 5, y: 5 } });
    await left.getByTestId("fc-path-input").fill(local(source));
    await left.getByTestId("fc-path-input").press("Enter");
    const bar = page.getByTestId("phone-bar");
    await bar.getByRole("button", { name: "Select", exact: true }).click();
    await left.locator('[data-testid=fc-row][data-name="first.txt"]').click();
    await bar.getByRole("button", { name: "Copy (1)", exact: true }).click();
    await page.getByTestId("dialog-copy").waitFor();
    await page.getByTestId("bc-add-sources").click();
    const picker = page.getByTestId("file-picker");
    await picker.waitFor();
    await picker.getByTestId("fp-drive").first().waitFor();
    const boxes = await picker.evaluate((box) => {
      const rect = (selector) => box.querySelector(selector)?.getBoundingClientRect();
      const [dialog, side, list] = [box.getBoundingClientRect(), rect(".fp-side"), rect("[data-testid=fp-list]")];
      return { dialog: dialog.width, list: list?.width ?? 0, sideBottom: side?.bottom ?? 0, listTop: list?.top ?? 0 };
    });
    await page.screenshot({ path: join(artifacts, "picker-phone.png") });
    check(boxes.list >= boxes.dialog * 0.8, `the list is ${boxes.list} px wide in a dialog of ${boxes.dialog} px`);
    check(
      boxes.sideBottom <= boxes.listTop,
      `the places end at ${boxes.sideBottom}, below the list's top ${boxes.listTop}`,
    );
    check(problems.length === 0, problems.join("\n"));
    await context.close();
    rmSync(source, { recursive: true, force: true });
  });
}
