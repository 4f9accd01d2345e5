// The storage views against their own service (a temporary HOME and an `lsblk` stub first on
// PATH that reports no hardware, so the drives are the folders the test scans): the drive
// inventory's scan with its progress, bit rot found after a flipped byte and the 3-2-1 report;
// the vault's life (create, lock, unlock, a secret stored and revealed, a container sealed and
// opened, the audit chain exported and verified; its scan and decrypt folders start at the
// commander's active folder); a cloud connection created, tested against a
// loopback listener and a closed port, mounted and unmounted. Each view is photographed in both
// themes at desktop and phone widths. Run with `--only storage:`.
import { chmodSync, mkdirSync, readFileSync, statSync, utimesSync, writeFileSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };
const kPhone = { width: 390, height: 844 };
const kFileTime = 1_700_000_000;

export function registerStorageTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "storage";

  async function storageService() {
    const service = await startService(serviceBinary, dist, {
      prepare(home) {
        const bin = join(home, "bin");
        mkdirSync(bin, { recursive: true });
        writeFileSync(join(bin, "lsblk"), "#!/bin/sh\necho '{\"blockdevices\":[]}'\n");
        chmodSync(join(bin, "lsblk"), 0o755);
        return { PATH: `${bin}:${process.env.PATH}` };
      },
    });
    return addApiCalls(service);
  }

  async function openView(browser, service, id, testId, viewport = kDesktop) {
    const opened = await openPage(browser, viewport, [acceptedTerms]);
    const { page } = opened;
    await page.goto(`${service.baseUrl}/?app=${id}&token=${service.token}`);
    await page.getByTestId(testId).waitFor({ timeout: 15_000 });
    return opened;
  }

  /** Both themes at desktop and phone widths, in English. */
  async function photograph(browser, service, id, testId, name, prepare = async () => {}) {
    for (const theme of ["light", "dark"]) {
      await setLook(service, { language: "en", theme });
      for (const [label, viewport] of [
        ["desktop", kDesktop],
        ["phone", kPhone],
      ]) {
        const { context, page } = await openView(browser, service, id, testId, viewport);
        await until(
          page,
          (t) => document.documentElement.dataset.theme === t,
          theme,
          `the ${theme} theme did not apply`,
        );
        await prepare(page);
        await page.screenshot({ path: join(artifacts, `${name}-${theme}-${label}.png`), fullPage: label === "phone" });
        await context.close();
      }
    }
  }

  /** Neither storage, the console nor the profile document holds `secret`. */
  async function checkSecretNotKept(page, service, secret, consoleLines, what) {
    const stored = await page.evaluate(() =>
      JSON.stringify([Object.entries(localStorage), Object.entries(sessionStorage)]),
    );
    check(!stored.includes(secret), `${what}: the secret is in the page's storage`);
    check(!consoleLines.some((line) => line.includes(secret)), `${what}: the secret reached the console`);
    const profile = await service.call("GET", "/api/profile/config");
    check(!profile.text.includes(secret), `${what}: the secret is in the profile document`);
  }

  test(
    "storage: drive inventory scans a tree with progress, finds a flipped byte as bit rot and shows the 3-2-1 report",
    async ({ browser }) => {
      const service = await storageService();
      try {
        const root = join(service.home, "E2E-Drive");
        const files = {
          "docs/a.txt": "alpha alpha alpha",
          "docs/b.txt": "bravo",
          "photos/x.jpg": "jpeg bytes here",
          "top.bin": "0123456789",
        };
        for (const [path, content] of Object.entries(files)) {
          mkdirSync(join(root, path, ".."), { recursive: true });
          writeFileSync(join(root, path), content);
          // Whole seconds, so that the time put back after the flipped byte is the same to the
          // nanosecond.
          utimesSync(join(root, path), kFileTime, kFileTime);
        }
        await setLook(service, { language: "en", theme: "light" });
        // The owner picker lists the companies, then the contacts with their company.
        const company = (await service.call("POST", "/api/companies", { name: "Fleet Kft" })).json;
        const person = (
          await service.call("POST", "/api/contacts/person", { name: "Mira Owner", company: "Fleet Kft" })
        ).json;
        const { context, page, problems } = await openView(browser, service, "drives", "drives-view");
        await page.getByTestId("dv-custom-toggle").click();
        await page.getByTestId("dv-custom-path").fill(root);
        await page.getByTestId("dv-custom-label").fill("E2E Drive");
        await page.getByTestId("dv-custom-scan").click();
        await until(
          page,
          () =>
            document
              .querySelector("[data-testid=dv-status]")
              ?.textContent?.startsWith("Indexed storage: E2E Drive (4 files)"),
          null,
          "the custom path was not indexed",
        );
        // The scans centre shows the scan with its three stages and their counters.
        const scan = page.locator("[data-testid=dv-scan][data-status=completed]").first();
        await scan.waitFor();
        check((await scan.getByTestId("dv-scan-stage").innerText()) === "3/3 Done", "the scan is not shown as done");
        await scan.locator("button").first().click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=dv-scan] .st-stage").length >= 3,
          null,
          "the scan's stages are not shown",
        );
        check(
          (await page.getByTestId("dv-scans").innerText()).includes("4 files"),
          "the tree stage does not count 4 files",
        );
        const drive = page.locator("[data-testid=dv-drive]", { hasText: "E2E Drive" });
        check((await drive.count()) === 1, "the drive is not listed under this machine");
        check(
          (await page
            .locator(".st-drive-slot[data-machine=__local__] [data-testid=dv-drive]", { hasText: "E2E Drive" })
            .count()) === 1,
          "the drive is listed under another machine",
        );

        // A flipped byte with the size and time kept: only a full rehash sees it.
        const target = join(root, "docs/a.txt");
        const bytes = readFileSync(target);
        bytes[0] ^= 0x01;
        writeFileSync(target, bytes);
        utimesSync(target, kFileTime, kFileTime);
        check(statSync(target).size === bytes.length, "the flip changed the size");
        await page.getByTestId("dv-bitrot-scan").click();
        await until(
          page,
          () => /Bit-rot: 1$/.test(document.querySelector("[data-testid=dv-status]")?.textContent ?? ""),
          null,
          "the bit-rot check did not report one file",
        );
        await page.getByTestId("dv-tab-changes").click();
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=dv-changes] tr[data-type=bitrot]")].some((row) =>
              row.textContent.includes("docs/a.txt"),
            ),
          null,
          "the change list shows no bit rot for docs/a.txt",
        );
        await until(
          page,
          () => document.querySelector("[data-testid=dv-bitrot-total]")?.textContent === "Bit-rot: 1",
          null,
          "the top bar does not count the bit rot",
        );

        // The 3-2-1 centre shows what the service answers.
        const report = (await service.call("GET", "/api/drives/safety-321?filter=red&limit=80")).json;
        await page.getByTestId("dv-safety-red").click();
        await until(
          page,
          (n) => document.querySelector("[data-testid=dv-safety-red-count]")?.textContent === String(n),
          report.red_files,
          "the red count differs from the service",
        );
        check(
          (await page.getByTestId("dv-safety-score").innerText()) === `${report.overall_score}/100`,
          "the score differs from the service",
        );
        check(
          (await page.getByTestId("dv-safety-all-count").innerText()) === String(report.unique_content_hashes),
          "the unique count differs",
        );
        check(
          (await page.getByTestId("dv-rule-3").innerText()).endsWith(`${report.rule_3_copies_pct.toFixed(1)}%`),
          "the 3-copies share differs",
        );
        const items = await page.getByTestId("dv-safety-item").count();
        check(items === report.items.length, `the report lists ${items} items, the service ${report.items.length}`);
        // The drive's own name, colour and place, kept by the service.
        await page.getByTestId("dv-customise").click();
        await page.getByTestId("dv-drive-dialog-name").fill("Photo archive");
        const ownerLabels = await page.getByTestId("dv-drive-dialog-owner").locator("option").allTextContents();
        check(
          ownerLabels[1] === "Fleet Kft" && ownerLabels.slice(2).includes("Mira Owner (Fleet Kft)"),
          `the owner picker lists ${ownerLabels.join("|")}`,
        );
        await page.getByTestId("dv-drive-dialog-owner").selectOption(`per:${person.id}`);
        check(
          (await page.getByTestId("dv-drive-dialog-owner-name").inputValue()) === "Mira Owner (Fleet Kft)",
          "the chosen owner's label was not copied into the owner name",
        );
        await page.getByTestId("dv-drive-dialog-save").click();
        await page.getByTestId("dv-drive-dialog").waitFor({ state: "detached" });
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=dv-drive]")].some((row) =>
              row.textContent.includes("Photo archive"),
            ),
          null,
          "the renamed drive is not listed",
        );
        const renamed = (await service.call("GET", "/api/drives")).json.find((d) => d.custom_name === "Photo archive");
        check(
          renamed?.owner_contact_id === `per:${person.id}` && renamed?.owner_name === "Mira Owner (Fleet Kft)",
          `the service kept the drive as ${JSON.stringify(renamed)}`,
        );
        // The machine dialog offers the same owners; a company is saved with its "cmp:" value.
        await page.getByTestId("dv-machine-edit").first().click();
        await page.getByTestId("dv-machine-dialog-owner").selectOption(`cmp:${company.id}`);
        await page.getByTestId("dv-machine-dialog-save").click();
        await page.getByTestId("dv-machine-dialog").waitFor({ state: "detached" });
        await page.getByText("Machine updated.").first().waitFor();
        const machines = (await service.call("GET", "/api/devices")).json;
        check(
          machines.some((d) => d.owner_contact_id === `cmp:${company.id}` && d.owner_name === "Fleet Kft"),
          `the device directory holds ${JSON.stringify(machines)}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();
        // On a phone the file table, with a rule select on each row, stays within the screen.
        const phone = await openView(browser, service, "drives", "drives-view", kPhone);
        await phone.page.locator("[data-testid=dv-drive]", { hasText: "Photo archive" }).click();
        await phone.page.getByTestId("dv-tab-files").click();
        await phone.page
          .locator("[data-testid=dv-entries] select")
          .first()
          .waitFor()
          .catch(async (failure) => {
            // What the pane showed instead (another tab, a refused listing) says why.
            const shown = await phone.page
              .getByTestId("dv-detail")
              .innerText({ timeout: 1_000 })
              .catch(() => "");
            throw new Error(`${failure.message}\nthe drive's pane showed: ${shown}`);
          });
        const past = await phone.page
          .getByTestId("dv-entries")
          .evaluate((table) => table.getBoundingClientRect().right - document.documentElement.clientWidth);
        check(past <= 0, `the phone's file table reaches ${past}px past the screen`);
        await phone.context.close();
        await photograph(browser, service, "drives", "drives-view", "drives", async (p) => {
          await p.locator("[data-testid=dv-drive]", { hasText: "Photo archive" }).click();
          // A page just opened on a busy machine can still draw the pane anew on its first tab
          // (seen: the changes tab pressed, the statistics shown): the tab is pressed again until
          // the changes are shown.
          const bitrot = p.locator("[data-testid=dv-changes] tr[data-type=bitrot]").first();
          for (let attempt = 1; ; attempt++) {
            await p.getByTestId("dv-tab-changes").click();
            try {
              await bitrot.waitFor({ timeout: 5_000 });
              break;
            } catch (failure) {
              if (attempt === 12) throw failure;
            }
          }
        });
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "storage: the vault is created, locked and unlocked, a secret stored and revealed, a container sealed and opened, the audit chain exported and verified",
    async ({ browser }) => {
      const service = await storageService();
      try {
        const secret = "sk-e2e-VAULT-7c1f9a2b44";
        const password = "e2e master password";
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service, "vault", "vault-view");
        const consoleLines = [];
        page.on("console", (message) => consoleLines.push(message.text()));
        await page.getByTestId("vv-tab-secrets").click();
        await page.getByTestId("vv-init-password").fill(password);
        await page.getByTestId("vv-init").click();
        await page.getByTestId("vv-recovery").waitFor();
        const words = (await page.locator(".st-phrase").innerText()).trim().split(/\s+/);
        check(words.length === 24, `the recovery phrase has ${words.length} words`);
        await page.getByTestId("vv-recovery-hide").click();

        await page.getByTestId("vv-secret-name").fill("E2E key");
        await page.getByTestId("vv-secret-value").fill(secret);
        await page.getByTestId("vv-secret-store").click();
        await page.getByTestId("vv-secret").first().waitFor();
        check(
          !(await page.getByTestId("vv-secret").first().innerText()).includes(secret),
          "the listed secret shows its value before a reveal",
        );
        await checkSecretNotKept(page, service, secret, consoleLines, "after storing");

        await page.getByTestId("vv-lock").click();
        await page.getByTestId("vv-locked").waitFor();
        check((await page.getByTestId("vv-header").innerText()).includes("locked"), "the header does not say locked");
        check(await page.getByTestId("vv-reveal").isDisabled(), "reveal is possible while locked");
        await page.getByTestId("vv-unlock-password").fill("wrong password");
        await page.getByTestId("vv-unlock").click();
        await page.getByTestId("vv-error").waitFor();
        await page.getByTestId("vv-unlock-password").fill(password);
        await page.getByTestId("vv-unlock").click();
        await page.getByTestId("vv-secret-form").waitFor();
        await page.getByTestId("vv-reveal").click();
        await until(
          page,
          (s) => document.querySelector("[data-testid=vv-secret-shown]")?.textContent === s,
          secret,
          "the revealed value is not shown",
        );

        // A sealed container, opened into another folder.
        const plain = join(service.home, "plain.txt");
        writeFileSync(plain, "container contents ✓");
        mkdirSync(join(service.home, "opened"), { recursive: true });
        await page.getByTestId("vv-tab-containers").click();
        await page.getByTestId("vv-seal-source").fill(plain);
        await page.getByTestId("vv-seal-label").fill("E2E container");
        await page.getByTestId("vv-seal").click();
        await until(
          page,
          () => document.querySelector("[data-testid=vv-notice]")?.textContent === "Sealed container: E2E container",
          null,
          "the container was not sealed",
        );
        await page.getByTestId("vv-container").first().waitFor();
        await page.getByTestId("vv-decrypt-folder").fill(join(service.home, "opened"));
        await page.getByTestId("vv-decrypt").first().click();
        await until(
          page,
          () => document.querySelector("[data-testid=vv-notice]")?.textContent?.startsWith("Decrypted & verified: "),
          null,
          "the container was not opened",
        );
        const opened = readFileSync(join(service.home, "opened", "plain.txt"), "utf8");
        check(opened === "container contents ✓", `the opened file holds ${opened}`);

        // The audit chain: intact, exported as JSON and CSV.
        await page.getByTestId("vv-tab-audit").click();
        await until(
          page,
          () => document.querySelector("[data-testid=vv-chain-head]")?.getAttribute("data-valid") === "true",
          null,
          "the chain is not shown intact",
        );
        const [json] = await Promise.all([page.waitForEvent("download"), page.getByTestId("vv-export-json").click()]);
        check(
          json.suggestedFilename() === "quendrial-audit-chain.json",
          `the export is named ${json.suggestedFilename()}`,
        );
        const exported = JSON.parse(readFileSync(await json.path(), "utf8"));
        const service_chain = (await service.call("GET", "/api/vault/audit-chain?limit=500")).json;
        check(exported.verify?.valid === true, "the exported chain is not valid");
        check(
          exported.verify.total_entries === service_chain.verify.total_entries &&
            exported.verify.head_hash === service_chain.verify.head_hash,
          "the export differs from the service's chain",
        );
        const actions = exported.entries.map((entry) => entry.action);
        for (const action of ["vault_secret_stored", "vault_secret_revealed"])
          check(actions.includes(action), `the chain has no ${action}: ${actions.join(", ")}`);
        const [csv] = await Promise.all([page.waitForEvent("download"), page.getByTestId("vv-export-csv").click()]);
        const csvText = readFileSync(await csv.path(), "utf8");
        check(
          csvText.split("\n").length > 2 && csvText.includes("vault_secret_stored"),
          "the CSV export lacks the entries",
        );
        check(!csvText.includes(secret) && !JSON.stringify(exported).includes(secret), "an export carries the secret");
        await checkSecretNotKept(page, service, secret, consoleLines, "at the end");
        check(problems.filter((p) => !p.includes("401")).length === 0, problems.join("\n"));
        await context.close();
        await photograph(browser, service, "vault", "vault-view", "vault", async (p) => {
          await p.getByTestId("vv-tab-secrets").click();
          await p.getByTestId("vv-secret").first().waitFor();
        });
        // On a phone the catalogue's scan location and the search box keep room to type in.
        const phone = await openView(browser, service, "vault", "vault-view", kPhone);
        const widthOf = (id) =>
          phone.page.getByTestId(id).evaluate((input) => Math.round(input.getBoundingClientRect().width));
        const scanWidth = await widthOf("vv-scan-uri");
        check(scanWidth >= 150, `390 px: the scan location box is ${scanWidth} px wide`);
        await phone.page.getByTestId("vv-tab-search").click();
        const searchWidth = await widthOf("vv-search-input");
        check(searchWidth >= 150, `390 px: the search box is ${searchWidth} px wide`);
        // The audit entries' numbers and times each keep to one line.
        await phone.page.getByTestId("vv-tab-audit").click();
        await phone.page.locator("[data-testid=vv-audit-entries] tr").first().waitFor();
        const split = await phone.page.evaluate(() =>
          [...document.querySelectorAll("[data-testid=vv-audit-entries] tr")].flatMap((row) =>
            [row.cells[0], row.cells[3]].flatMap((cell) => {
              const range = document.createRange();
              range.selectNodeContents(cell);
              const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
              return lines.size > 1 ? [cell.textContent] : [];
            }),
          ),
        );
        check(split.length === 0, `390 px: audit cells split over lines: ${JSON.stringify(split.slice(0, 4))}`);
        await phone.context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "storage: a vault locked by a restart of the service shows its unlock form when a store is refused, and the typed secret is stored after unlocking",
    async ({ browser }) => {
      const service = await storageService();
      try {
        const password = "e2e master password";
        await setLook(service, { language: "en", theme: "light" });
        const { context, page } = await openView(browser, service, "vault", "vault-view");
        await page.getByTestId("vv-tab-secrets").click();
        await page.getByTestId("vv-init-password").fill(password);
        await page.getByTestId("vv-init").click();
        await page.getByTestId("vv-secret-form").waitFor();
        // a new service process holds no data key: the vault is locked while the page shows it open
        await service.restart();
        await page.getByTestId("vv-secret-name").fill("After restart");
        await page.getByTestId("vv-secret-value").fill("value-after-restart");
        await page.getByTestId("vv-secret-store").click();
        await page.getByTestId("vv-locked").waitFor();
        const refusal = await page.getByTestId("vv-error").innerText();
        check(refusal.startsWith("Vault is locked"), `the refusal reads "${refusal}"`);
        check((await page.getByTestId("vv-header").innerText()).includes("locked"), "the header does not say locked");
        await page.getByTestId("vv-unlock-password").fill(password);
        await page.getByTestId("vv-unlock").click();
        await page.getByTestId("vv-secret-form").waitFor();
        check(
          (await page.getByTestId("vv-secret-name").inputValue()) === "After restart",
          "the typed secret name was lost",
        );
        await page.getByTestId("vv-secret-store").click();
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=vv-secret]")].some((s) =>
              s.textContent.includes("After restart"),
            ),
          null,
          "the secret typed before the refusal was not stored after unlocking",
        );
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "storage: a cloud connection is created, tested against a loopback listener and a closed port, mounted and unmounted",
    async ({ browser }) => {
      const service = await storageService();
      const listener = createServer((socket) => socket.end());
      await new Promise((ok) => listener.listen(0, "127.0.0.1", ok));
      const closed = createServer();
      await new Promise((ok) => closed.listen(0, "127.0.0.1", ok));
      const closedPort = closed.address().port;
      await new Promise((ok) => closed.close(ok));
      try {
        const secret = "cloud-pass-E2E-93ab17";
        check(
          (await service.call("POST", "/api/vault/init", { password: "e2e master password" })).status === 200,
          "the vault did not initialise",
        );
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service, "astrevina", "cloud-view");
        const consoleLines = [];
        page.on("console", (message) => consoleLines.push(message.text()));
        await page.getByTestId("cv-provider-sftp").click();
        await page.getByTestId("cv-name").fill("E2E SFTP");
        await page.getByTestId("cv-host").fill("127.0.0.1");
        await page.getByTestId("cv-port").fill(String(listener.address().port));
        await page.getByTestId("cv-user").fill("tester");
        await page.getByTestId("cv-secret").fill(secret);
        await page.getByTestId("cv-save").click();
        const card = page.getByTestId("cv-conn").first();
        await card.waitFor();
        check((await page.getByTestId("cv-secret").inputValue()) === "", "the secret stays in the form after the save");
        check(
          (await card.innerText()).includes("Vault encrypted"),
          "the card does not show the secret kept in the vault",
        );
        await checkSecretNotKept(page, service, secret, consoleLines, "after the save");
        const listed = (await service.call("GET", "/api/cloud/connections")).text;
        check(!listed.includes(secret), "the service lists the secret");

        await page.getByTestId("cv-test").click();
        await until(
          page,
          () => document.querySelector("[data-testid=cv-conn]")?.getAttribute("data-status") === "connected",
          null,
          "the reachable listener was not reported connected",
        );
        await page.getByTestId("cv-edit").click();
        await page.getByTestId("cv-port").fill(String(closedPort));
        await page.getByTestId("cv-save").click();
        await page.getByTestId("cv-test").click();
        await until(
          page,
          () => document.querySelector("[data-testid=cv-conn]")?.getAttribute("data-status") === "error",
          null,
          "the closed port was not reported as an error",
        );
        check(
          (await page.getByTestId("cv-last-error").innerText()).startsWith("Connection error: "),
          "the card shows no connect error in the page's English",
        );

        await page.getByTestId("cv-mount").click();
        await until(
          page,
          () => document.querySelector("[data-testid=cv-conn]")?.getAttribute("data-mounted") === "true",
          null,
          "the connection did not mount",
        );
        const marker = join(service.home, "QuendrialCloud", "e2e-sftp", ".quendrial-cloud-mount.json");
        check(existsSync(marker), `no marker at ${marker}`);
        check(JSON.parse(readFileSync(marker, "utf8")).name === "E2E SFTP", "the marker names another connection");
        await page.getByTestId("cv-mount").click();
        await until(
          page,
          () => document.querySelector("[data-testid=cv-conn]")?.getAttribute("data-mounted") === "false",
          null,
          "the connection did not unmount",
        );
        check(existsSync(marker), "unmounting removed the marker");
        await checkSecretNotKept(page, service, secret, consoleLines, "at the end");

        // a very long name wraps inside its card instead of running over the badges and beyond
        await page.getByTestId("cv-name").fill("x".repeat(2000));
        await page.getByTestId("cv-save").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=cv-conn]").length === 2,
          null,
          "no second card",
        );
        const beyond = await page.evaluate(() => {
          const card = document.querySelector("[data-testid=cv-conn]");
          return card.querySelector(".cv-conn-name").getBoundingClientRect().right - card.getBoundingClientRect().right;
        });
        check(beyond <= 0, `the long name reaches ${beyond} px beyond its card`);
        await service.call(
          "DELETE",
          `/api/cloud/connections/${await page.getByTestId("cv-conn").first().getAttribute("data-id")}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();
        await photograph(browser, service, "astrevina", "cloud-view", "cloud", async (p) => {
          await p.getByTestId("cv-conn").first().waitFor();
        });
      } finally {
        listener.close();
        await service.stop();
      }
    },
    { group },
  );

  test(
    "storage: the vault's scan and decrypt folders start at the commander's active folder until one is typed",
    async ({ browser }) => {
      const service = await storageService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const folder = join(service.home, "handed folder");
        mkdirSync(folder, { recursive: true });
        writeFileSync(join(folder, "note.txt"), "scanned from the commander's folder");
        const wanted = `local://${folder}`;
        const { context, page, problems } = await openView(browser, service, "varmello", "commander");
        const active = await page.getByTestId("commander").getAttribute("data-active-side");
        const pane = page.getByTestId(`pane-${active}`);
        await pane.getByTestId("fc-crumbs").click({ position: { x: 5, y: 5 } });
        await pane.getByTestId("fc-path-input").fill(wanted);
        await pane.getByTestId("fc-path-input").press("Enter");
        await until(
          page,
          ([side, uri]) => document.querySelector(`[data-testid=pane-${side}]`)?.getAttribute("data-uri") === uri,
          [active, wanted],
          `the commander's active pane does not show ${wanted}`,
        );

        await page.keyboard.press("Control+Shift+P");
        await page.locator(".palette-input").fill("brastonel");
        await page.locator('.palette-row[data-command="cmd-app-vault"]').click();
        await page.getByTestId("vault-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("vv-tab-catalog").click();
        const scanUri = await page.getByTestId("vv-scan-uri").inputValue();
        check(scanUri === wanted, `the scan starts at ${JSON.stringify(scanUri)}, not the commander's folder`);
        await page.getByTestId("vv-scan").click();
        await until(
          page,
          () => document.querySelector("[data-testid=vv-notice]")?.textContent?.startsWith("Indexed: "),
          null,
          "the commander's folder was not scanned",
        );
        await until(
          page,
          (path) => [...document.querySelectorAll("[data-testid=vv-volume]")].some((v) => v.textContent.includes(path)),
          folder,
          "no volume lists the commander's folder",
        );

        await page.getByTestId("vv-tab-containers").click();
        const decrypt = page.getByTestId("vv-decrypt-folder");
        check((await decrypt.inputValue()) === folder, `the decrypt folder starts at ${await decrypt.inputValue()}`);
        // What the user types holds, also once emptied.
        await decrypt.fill("/srv/elsewhere");
        check((await decrypt.inputValue()) === "/srv/elsewhere", "a typed decrypt folder was replaced");
        await decrypt.fill("");
        check((await decrypt.inputValue()) === "", "an emptied decrypt folder went back to the commander's");
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "storage: a vault secret named and valued by one long word stays inside its card",
    async ({ browser }) => {
      const service = await storageService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("POST", "/api/vault/init", { password: "e2e master password" });
        const word = "k".repeat(400);
        await service.call("POST", "/api/vault/secrets", { name: word, kind: "ai_api", value: word });
        const { context, page } = await openView(browser, service, "vault", "vault-view");
        await page.getByTestId("vv-tab-secrets").click();
        await page.getByTestId("vv-reveal").click();
        await until(
          page,
          (w) => document.querySelector("[data-testid=vv-secret-shown]")?.textContent === w,
          word,
          "the revealed value is not shown",
        );
        const spill = await page.evaluate(() => {
          const card = document.querySelector("[data-testid=vv-secret]");
          const last = [...card.querySelectorAll("button")].pop().getBoundingClientRect();
          return {
            wider: card.scrollWidth > card.clientWidth,
            offScreen: last.right > document.documentElement.clientWidth,
          };
        });
        check(
          !spill.wider && !spill.offScreen,
          `a 400-character secret runs out of its card: ${JSON.stringify(spill)}`,
        );
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
