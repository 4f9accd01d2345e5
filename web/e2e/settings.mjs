// The settings modal: opened from the header's version, the updates section against the real
// service in the local-only network mode (a check makes no request and says so), the update
// preferences saved from the form, and the languages section with its studio. Screenshots of
// the tabs. Run with `--only settings`.
import { createDecipheriv, pbkdf2Sync } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, startService } from "./service.mjs";

export function registerSettingsTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  test(
    "settings: the updates section checks, saves its preferences and lists rollbacks; the languages section opens the studio",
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
        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.locator(".header-version").click();
        await page.getByTestId("settings-updates").waitFor();
        check(
          (await page.getByTestId("updates-current").textContent()).includes("v2.32.0"),
          `the running version is not shown: ${await page.getByTestId("updates-current").textContent()}`,
        );

        await page.getByTestId("updates-check").click();
        await until(
          page,
          () => document.querySelector('[data-testid="settings-updates"]')?.textContent?.includes("Local-only"),
          undefined,
          "the local-only notice of the check is not shown",
        );
        await page.screenshot({ path: join(artifacts, "settings-updates.png") });

        await page.locator('[data-testid="updates-mode"] button[data-mode="manual"]').click();
        await until(
          page,
          () =>
            /Frissítési mód mentve|Update mode saved/.test(
              document.querySelector('[data-testid="updates-message"]')?.textContent ?? "",
            ),
          undefined,
          "the mode's save was not confirmed",
        );
        let saved = null;
        for (let i = 0; i < 50 && saved?.mode !== "manual"; i += 1) {
          saved = await (await fetch(`${service.baseUrl}/api/updates/prefs`, { headers })).json();
          if (saved.mode !== "manual") await page.waitForTimeout(100);
        }
        check(saved?.mode === "manual", `the preferences were not saved: ${JSON.stringify(saved)}`);

        await page.getByTestId("settings-tab-i18n").click();
        await page.getByTestId("language-studio").waitFor();
        await page.screenshot({ path: join(artifacts, "settings-i18n.png") });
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

  test(
    "settings: the zero-knowledge backup made by the page decrypts with node's crypto; a wrong passphrase fails cleanly; back up now copies the vault into the folder chosen",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const headers = { "x-varmello-token": service.token };
        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.locator(".header-version").click();
        await page.getByTestId("settings-tab-profile").click();
        await page.getByTestId("zk-backup").waitFor();

        await page.getByTestId("zk-passphrase").fill("  five ");
        await page.getByTestId("zk-export").click();
        await page.getByTestId("zk-error").waitFor();
        check(
          (await page.getByTestId("zk-error").textContent()).includes("legalább 6 karakteres"),
          "a short passphrase was not refused",
        );

        const passphrase = "correct horse battery";
        await page.getByTestId("zk-passphrase").fill(passphrase);
        const [download] = await Promise.all([page.waitForEvent("download"), page.getByTestId("zk-export").click()]);
        check(
          /^quendrial-zk-backup-\d{4}-\d{2}-\d{2}\.qvvault\.json$/.test(download.suggestedFilename()),
          download.suggestedFilename(),
        );
        const saved = join(artifacts, download.suggestedFilename());
        await download.saveAs(saved);
        const file = JSON.parse(readFileSync(saved, "utf8"));
        check(file.format === "quendrial-zk-backup-v1" && file.iterations === 250000, JSON.stringify(file));
        // An independent implementation: node's own PBKDF2 and AES-256-GCM.
        const key = pbkdf2Sync(passphrase, Buffer.from(file.salt_b64, "base64"), 250000, 32, "sha256");
        const sealed = Buffer.from(file.ct_b64, "base64");
        const decipher = createDecipheriv("aes-256-gcm", key, Buffer.from(file.iv_b64, "base64"));
        decipher.setAuthTag(sealed.subarray(sealed.length - 16));
        const plain = Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
        const profile = await (await fetch(`${service.baseUrl}/api/profile/config`, { headers })).json();
        // A profile that was never saved is built at each read: only its time differs.
        const restored = { ...JSON.parse(plain.toString("utf8")), updated_at_ms: 0 };
        check(
          JSON.stringify(restored) === JSON.stringify({ ...profile, updated_at_ms: 0 }),
          `the decrypted backup is not the profile document:\n${JSON.stringify(restored).slice(0, 400)}\n${JSON.stringify(profile).slice(0, 400)}`,
        );

        await page.getByTestId("zk-passphrase").fill("wrong passphrase");
        await page.getByTestId("zk-import").setInputFiles(saved);
        await until(
          page,
          () => document.querySelector('[data-testid="zk-error"]')?.textContent?.includes("Sikertelen visszafejtés"),
          undefined,
          "a wrong passphrase did not fail with its message",
          20_000,
        );
        await page.getByTestId("zk-passphrase").fill(passphrase);
        await page.getByTestId("zk-import").setInputFiles(saved);
        await until(
          page,
          () => document.querySelector('[data-testid="zk-status"]')?.textContent?.includes("visszafejtve"),
          undefined,
          "the backup was not restored",
          20_000,
        );
        await page.screenshot({ path: join(artifacts, "settings-zk-backup.png") });

        // Back up now: the folder chosen on the page, then the whole vault copied into it.
        const backups = join(artifacts, `vault-backups-${Date.now()}`);
        mkdirSync(backups, { recursive: true });
        await page.getByTestId("vault-backup-folder").fill(backups);
        await page.getByTestId("vault-backup-save-folder").click();
        await until(
          page,
          () => !document.querySelector('[data-testid="vault-backup-now"]')?.disabled,
          undefined,
          "the backup folder was not saved",
          20_000,
        );
        await page.getByTestId("vault-backup-now").click();
        await until(
          page,
          () =>
            document.querySelector('[data-testid="vault-backup-status"]')?.textContent?.includes("quendrial-backup-"),
          undefined,
          "back up now did not say where the backup went",
          30_000,
        );
        const made = readdirSync(backups).filter((name) => name.startsWith("quendrial-backup-"));
        check(
          made.length === 1 && existsSync(join(backups, made[0], "catalog.db")),
          `backup folder: ${made.join(", ")}`,
        );
        await page.screenshot({ path: join(artifacts, "settings-vault-backup.png") });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "settings" },
  );

  test(
    "settings: the general, profile and support tabs save through the service; screenshots of each",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const headers = { "x-varmello-token": service.token, "content-type": "application/json" };
        const get = async (path) => (await fetch(`${service.baseUrl}${path}`, { headers })).json();
        const waitFor = async (path, ok, what) => {
          let last = null;
          for (let i = 0; i < 100; i += 1) {
            last = await get(path);
            if (ok(last)) return last;
            await new Promise((resolve) => setTimeout(resolve, 100));
          }
          throw new Error(`${what}: ${JSON.stringify(last).slice(0, 400)}`);
        };
        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.locator(".header-version").click();
        await page.getByTestId("settings-tab-general").click();
        await page.getByTestId("settings-general").waitFor();
        await until(
          page,
          () =>
            /BLAKE3 (fej|head)/.test(document.querySelector('[data-testid="settings-audit-line"]')?.textContent ?? ""),
          undefined,
          "the audit chain line was not filled",
        );
        // The language cards lay out each language's name above its subtitle (without their
        // layout the two ran together on one line: "EnglishEN").
        const english = page.locator(".lang-card").filter({ hasText: "English" });
        const nameBox = await english.locator(".lang-name").boundingBox();
        const subBox = await english.locator(".lang-sub").boundingBox();
        check(
          nameBox && subBox && subBox.y >= nameBox.y + nameBox.height - 1,
          `the language card's subtitle is not below its name: ${JSON.stringify({ nameBox, subBox })}`,
        );

        // File-manager default: kept in the profile document's general section.
        await page.getByTestId("settings-conflict").selectOption("skip");
        await waitFor(
          "/api/profile/config",
          (doc) => doc?.sections?.general?.conflict_policy === "skip",
          "the conflict policy was not saved",
        );

        // Telemetry: each box saves the whole record at once.
        await page.getByTestId("settings-telemetry-opt-in").check();
        await waitFor("/api/telemetry/prefs", (prefs) => prefs.telemetry_opt_in === true, "telemetry opt-in not saved");
        await page.getByTestId("settings-telemetry-preview").click();
        await page.getByTestId("settings-telemetry-payload").waitFor();

        // A mode card changes nothing until saved; saving stores the mode on the service.
        await page.getByTestId("settings-mode-local_only").check();
        check(
          (await get("/api/network/sovereignty")).profile.mode !== "local_only",
          "choosing a mode card saved it before the save button",
        );
        await page.getByTestId("settings-network-save").click();
        await page.getByTestId("settings-network-message").waitFor();
        await waitFor(
          "/api/network/sovereignty",
          (answer) => answer.profile.mode === "local_only",
          "the network mode was not saved",
        );
        check(
          (await page.getByTestId("settings-offline").isChecked()) === true,
          "the offline switch does not show the local-only mode",
        );
        await page.screenshot({ path: join(artifacts, "settings-general.png"), fullPage: true });

        // Profile tab: a module-data box off and saved; a snapshot listed in the history.
        await page.getByTestId("settings-tab-profile").click();
        await page.getByTestId("settings-profile").waitFor();
        await page.getByTestId("settings-mask-notes").uncheck();
        await page.getByTestId("settings-profile-save").click();
        await page.getByTestId("settings-profile-message").waitFor();
        await waitFor("/api/profile/config", (doc) => doc?.sync_mask?.notes === false, "the sync mask was not saved");
        await page.getByTestId("settings-history-snapshot").click();
        await until(
          page,
          () => document.querySelectorAll('[data-testid="settings-history-list"] li').length > 0,
          undefined,
          "the snapshot is not listed in the history",
        );
        await page.screenshot({ path: join(artifacts, "settings-profile.png"), fullPage: true });

        // Apps tab: the per-module settings saved with the profile. The service's record keeps
        // the chat language but not the editor's font size, which shows its default again.
        await page.getByTestId("settings-tab-apps").click();
        await page.getByTestId("settings-apps").waitFor();
        await page.getByTestId("settings-app-lintorve-font_size").fill("18");
        await page.getByTestId("settings-app-murrowen-default_lang").selectOption("de");
        await page.getByTestId("settings-apps-save").click();
        await page.getByTestId("settings-apps-status").waitFor();
        await waitFor(
          "/api/profile/config",
          (doc) => doc?.sections?.app_settings?.murrowen?.default_lang === "de",
          "the chat language was not saved",
        );
        check(
          (await page.getByTestId("settings-app-murrowen-default_lang").inputValue()) === "de",
          "the saved chat language is not shown",
        );

        // Chat notification controls apply at once through the chat service.
        await page.getByTestId("settings-chat-notifications").waitFor();
        await page.getByTestId("settings-notify-notify_dnd").check();
        await page.getByTestId("settings-notify-notify_scope").selectOption("direct_mentions");
        await waitFor(
          "/api/talk/notification-prefs",
          (prefs) => prefs?.notify_dnd === true && prefs?.notify_scope === "direct_mentions",
          "the chat notification preferences were not stored",
        );
        await page.getByTestId("settings-tab-profile").click();
        await page.getByTestId("settings-tab-apps").click();
        await until(
          page,
          () =>
            document.querySelector('[data-testid="settings-notify-notify_scope"]')?.value === "direct_mentions" &&
            document.querySelector('[data-testid="settings-notify-notify_dnd"]')?.checked === true,
          undefined,
          "the stored chat notification preferences are not shown again",
        );
        await page.screenshot({ path: join(artifacts, "settings-apps.png") });

        // Workspaces tab: the current state saved as a new workspace, listed, then deleted.
        await page.getByTestId("settings-tab-workspaces").click();
        await page.getByTestId("settings-workspaces").waitFor();
        await page.getByTestId("settings-ws-name").fill("Review desk");
        await page.getByTestId("settings-ws-save-current").click();
        const created = await waitFor(
          "/api/workspaces",
          (answer) => (answer?.workspaces ?? answer ?? []).some?.((w) => w.name === "Review desk"),
          "the new workspace was not stored",
        );
        const made = (created.workspaces ?? created).find((w) => w.name === "Review desk");
        await page.getByTestId(`settings-ws-${made.id}`).waitFor();
        await page.screenshot({ path: join(artifacts, "settings-workspaces.png"), fullPage: true });
        await page.getByTestId(`settings-ws-delete-${made.id}`).click();
        await waitFor(
          "/api/workspaces",
          (answer) => !(answer?.workspaces ?? answer ?? []).some?.((w) => w.id === made.id),
          "the workspace was not deleted",
        );
        await until(
          page,
          (id) => !document.querySelector(`[data-testid="settings-ws-${id}"]`),
          made.id,
          "the deleted workspace is still listed",
        );

        // Support tab: a ticket recorded through the service; the crash log and the bridge shown.
        await page.getByTestId("settings-tab-support").click();
        await page.getByTestId("settings-support").waitFor();
        await page.getByTestId("settings-ticket-title").fill("The viewer hangs on a large PDF");
        await page.getByTestId("settings-ticket-create").click();
        await waitFor(
          "/api/tickets",
          (list) => Array.isArray(list) && list.some((t) => t.title === "The viewer hangs on a large PDF"),
          "the ticket was not recorded",
        );
        await until(
          page,
          () => document.querySelector('[data-testid="settings-ticket-list"]')?.textContent?.includes("large PDF"),
          undefined,
          "the ticket is not listed",
        );
        await page.getByTestId("settings-lan-bridge").waitFor();
        await page.screenshot({ path: join(artifacts, "settings-support.png"), fullPage: true });

        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "settings" },
  );

  test(
    "settings: a backup of the running version is made and rolled back in the updates tab; the compatibility shows its platform packages",
    async ({ browser }) => {
      // The roll-back hands the stored package to the desktop's opener: a stand-in records it.
      const service = await startService(serviceBinary, dist, {
        prepare: (home) => {
          const bin = join(home, "bin");
          mkdirSync(bin, { recursive: true });
          const opener = join(bin, "xdg-open");
          // Written to a temporary name and moved into place, so the test never reads it half made.
          const record = join(home, "opened.txt");
          writeFileSync(opener, `#!/bin/sh\necho "$@" > "${record}.tmp" && mv "${record}.tmp" "${record}"\n`);
          chmodSync(opener, 0o755);
          return { PATH: `${bin}:${process.env.PATH}` };
        },
      });
      try {
        const headers = { "x-varmello-token": service.token };
        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.locator(".header-version").click();
        await page.getByTestId("settings-updates").waitFor();
        await page.getByTestId("updates-rollbacks-empty").waitFor();
        await page.getByTestId("updates_backup_current").click();
        await until(
          page,
          () =>
            /Helyi mentés elkészült: v?2\.32\.0 \(\d+\.\d MB\)|Backup saved: v?2\.32\.0/.test(
              document.querySelector('[data-testid="updates-message"]')?.textContent ?? "",
            ),
          undefined,
          "the backup was not confirmed",
          60_000,
        );
        await page.locator('[data-testid="updates-rollbacks"] li').first().waitFor();
        const listed = await (await fetch(`${service.baseUrl}/api/updates/rollbacks`, { headers })).json();
        check(listed.length === 1 && listed[0].version.endsWith("2.32.0"), `rollbacks: ${JSON.stringify(listed)}`);

        await page.getByTestId("updates_rollback_apply").click();
        await until(
          page,
          () =>
            (document.querySelector('[data-testid="updates-message"]')?.textContent ?? "").includes(
              "Telepítőfájl megnyitva.",
            ),
          undefined,
          `the roll-back did not start: ${await page.locator('[data-testid="settings-updates"]').textContent()}`,
          30_000,
        );
        const opened = join(service.home, "opened.txt");
        for (let i = 0; i < 100 && !existsSync(opened); i += 1) await page.waitForTimeout(100);
        check(
          existsSync(opened) && readFileSync(opened, "utf8").trim() === listed[0].path,
          `the stored package was not handed to the opener: ${existsSync(opened) ? readFileSync(opened, "utf8") : "nothing"}`,
        );

        await page.getByTestId("compatibility-matrix-toggle").click();
        await page.getByTestId("compatibility-matrix").waitFor();
        check(
          (await page.locator('[data-testid="compatibility-matrix"] tbody tr').count()) > 0,
          "the platform packages table is empty",
        );
        await page.screenshot({ path: join(artifacts, "settings-updates-archive.png"), fullPage: true });

        await page.getByTestId("updates-rollback-delete").click();
        await page.getByTestId("updates-rollbacks-empty").waitFor();
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "settings" },
  );

  test(
    "settings: on a phone the tab row shows its buttons whole above the panel, and the bottom navigation stays in reach",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const { context, page, problems } = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.getByTestId("header-version").click();
        await page.getByTestId("settings-updates").waitFor();
        // the general tab is taller than the box: the panel scrolls, the row above it stays whole
        await page.getByTestId("settings-tab-general").click();
        await page.getByTestId("settings-network").waitFor();
        const cut = await page.evaluate(() =>
          [...document.querySelectorAll("[data-testid=settings-modal] .settings-tabs [role=tab]")]
            .filter((tab) => {
              const row = tab.parentElement.getBoundingClientRect();
              const box = tab.getBoundingClientRect();
              return tab.scrollHeight > tab.clientHeight + 1 || box.top < row.top - 1 || box.bottom > row.bottom + 1;
            })
            .map((tab) => `${tab.textContent} (${Math.round(tab.getBoundingClientRect().height)} px)`),
        );
        await page.screenshot({ path: join(artifacts, "settings-phone.png") });
        check(cut.length === 0, `tab buttons cut off: ${cut.join(", ")}`);
        // The bottom navigation stays in reach: a module button there opens the module and
        // closes the dialog.
        await page.locator("nav.bottom-nav button", { hasText: "Haldervinor" }).click();
        await page.getByTestId("settings-modal").waitFor({ state: "detached" });
        await page.locator('[data-module="haldervinor"]').waitFor();
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "settings" },
  );

  test(
    "settings: support builds the diagnostics report and offers feedback to the public issue tracker when signed out",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.locator(".header-version").click();
        await page.getByTestId("settings-tab-support").click();
        await until(
          page,
          () =>
            (document.querySelector('[data-testid="support-report"]')?.value ?? "").includes(
              "Daemon Diagnostics Fetch: OK",
            ),
          undefined,
          "the diagnostics report was not gathered",
        );
        const report = await page.getByTestId("support-report").inputValue();
        check(report.startsWith("=== Quendrial Zozuz Diagnostics Report ==="), report.slice(0, 200));
        check(report.includes("App Version: v2.32.0") && report.includes("[AUTH & P2P SYNC]"), report);
        check((await page.getByTestId("support-ticket").count()) === 0, "a signed-out user is offered a ticket");
        // The feedback opens a new issue on the tracker with the report as its body (recorded
        // here instead of opened: the test reaches no outside host).
        await page.evaluate(() => {
          window.__opened = [];
          window.open = (url) => {
            window.__opened.push(String(url));
            return null;
          };
        });
        await page.getByTestId("support-feedback").click();
        const opened = await page.evaluate(() => window.__opened);
        const address = new URL(opened[0] ?? "about:blank");
        check(
          address.pathname.endsWith("/issues/new") &&
            address.searchParams.get("title") === "Quendrial Issue" &&
            address.searchParams.get("body")?.startsWith("=== Quendrial Zozuz Diagnostics Report ==="),
          `the feedback opened ${JSON.stringify(opened).slice(0, 300)}`,
        );
        const [download] = await Promise.all([
          page.waitForEvent("download"),
          page.getByTestId("settings-diagnostics").click(),
        ]);
        check(download.suggestedFilename() === "quendrial-diagnostics-v2.32.0.txt", download.suggestedFilename());
        await page.getByTestId("support-crash-empty").waitFor();
        await page.screenshot({ path: join(artifacts, "settings-support.png"), fullPage: true });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "settings" },
  );

  test(
    "settings: hidden files turned on and off in the general tab reach the commander; a very long workspace name keeps the page in the window",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        // The local-only mode: the deck's marketplace asks no outside registry.
        const mode = await service.call("PUT", "/api/network/sovereignty", { mode: "local_only" });
        check(mode.status === 200, `setting the local-only mode answered ${mode.status}`);
        const workspaceName = "Ü".repeat(10000);
        const made = await service.call("PUT", "/api/workspaces/ws-long", { name: workspaceName, theme: "light" });
        check(made.status === 200, `making the long-named workspace answered ${made.status}`);
        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.getByTestId("ws-tab").nth(1).waitFor();
        const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
        check(widths[0] <= widths[1], `the page is ${widths[0]} px wide in a window of ${widths[1]} px`);
        // The deck's marketplace tab lists the workspaces as pills, each inside the deck.
        await page.getByTestId("deck-button").click();
        await page.getByTestId("deck-tab-marketplace").click();
        await page.locator(".deck-ws-pills > button.deck-ws-pill").nth(1).waitFor();
        const pills = await page.evaluate(() => {
          const deck = document.querySelector("[data-testid=control-deck]").getBoundingClientRect();
          return [...document.querySelectorAll(".deck-ws-pills > button.deck-ws-pill")]
            .map((pill) => pill.getBoundingClientRect())
            .filter((box) => box.right > deck.right + 0.5)
            .map((box) => Math.round(box.width));
        });
        check(pills.length === 0, `workspace pills past the deck's edge, ${pills.join(", ")} px wide`);
        await page.keyboard.press("Escape");
        await page.getByTestId("control-deck").waitFor({ state: "detached" });
        const commanderBox = page.locator("input[data-testid=show-hidden]");
        for (const on of [true, false]) {
          await page.locator(".header-version").click();
          await page.getByTestId("settings-tab-general").click();
          const box = page.getByTestId("settings-show-hidden");
          await box.click();
          await until(
            page,
            (wanted) => document.querySelector("input[data-testid=settings-show-hidden]")?.checked === wanted,
            on,
            "the settings' box did not follow the click",
          );
          await page.keyboard.press("Escape");
          await page.getByTestId("settings-modal").waitFor({ state: "detached" });
          await until(
            page,
            (wanted) => document.querySelector("input[data-testid=show-hidden]")?.checked === wanted,
            on,
            `the commander's hidden-files box did not turn ${on ? "on" : "off"}`,
          );
          check((await commanderBox.isChecked()) === on, "the commander's box");
        }
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "settings" },
  );
}
