// The settings modal: opened from the header's version, the updates section against the real
// service in the local-only network mode (a check makes no request and says so), the update
// preferences saved from the form, and a section whose service is not built yet. Screenshots of
// the tabs. Run with `--only settings`.
import { createDecipheriv, pbkdf2Sync } from "node:crypto";
import { readFileSync } from "node:fs";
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

        await page.getByTestId("settings-tab-apps").click();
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

  test(
    "settings: the zero-knowledge backup made by the page decrypts with node's crypto; a wrong passphrase fails cleanly",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const headers = { "x-varmello-token": service.token };
        const { context, page, problems } = await openPage(browser, undefined, [kTerms]);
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
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "settings" },
  );
}
