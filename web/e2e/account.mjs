// The sign-in as a user does it: the account menu's sign-in, the real OpenID Connect provider
// (testing/oidc_provider.mjs with its login form) shown in a browser page and filled in, the
// loopback callback, and the header showing the account; then sign-out from the menu. Beside
// it the session routes the page calls: refresh, user information, a pasted callback, a cancel
// and a second start replacing the first. Run with `--only account`.
import { spawn } from "node:child_process";
import { createCipheriv, pbkdf2Sync, randomBytes } from "node:crypto";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { acceptedTerms, startService } from "./service.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const kModules = resolve(here, "../../build/npm-test-tools/node_modules");
const kProviderScript = resolve(here, "../../testing/oidc_provider.mjs");

// A zero-knowledge backup file sealed by node's own PBKDF2 and AES-256-GCM.
function sealBackup(document, passphrase) {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = pbkdf2Sync(passphrase, salt, 250000, 32, "sha256");
  const cipher = createCipheriv("aes-256-gcm", key, iv);
  const sealed = Buffer.concat([cipher.update(JSON.stringify(document), "utf8"), cipher.final(), cipher.getAuthTag()]);
  return JSON.stringify({
    format: "quendrial-zk-backup-v1",
    kdf: "PBKDF2-SHA256",
    iterations: 250000,
    cipher: "AES-256-GCM",
    created_at: new Date().toISOString(),
    salt_b64: salt.toString("base64"),
    iv_b64: iv.toString("base64"),
    ct_b64: sealed.toString("base64"),
  });
}

export function startProvider() {
  const child = spawn(process.execPath, [kProviderScript, kModules, "--login-form"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const issuer = new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`the provider did not start:\n${output}`)), 20_000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = output.match(/ISSUER (http:\/\/127\.0\.0\.1:\d+)/);
      if (match) {
        clearTimeout(timer);
        ok(match[1]);
      }
    });
    child.stderr.on("data", (chunk) => (output += chunk));
  });
  return { child, issuer };
}

// Follows the provider's redirects with its cookies, posting the login form with `account`, and
// answers the first address on the loopback callback without fetching it.
export async function walkToCallback(start, account) {
  const cookies = new Map();
  let url = start;
  let method = "GET";
  let body;
  for (let hop = 0; hop < 20; hop += 1) {
    if (/\/callback\?/.test(url) && !url.includes("/auth")) return url;
    const headers = { cookie: [...cookies].map(([k, v]) => `${k}=${v}`).join("; ") };
    if (body) headers["content-type"] = "application/x-www-form-urlencoded";
    const answer = await fetch(url, { method, headers, body, redirect: "manual" });
    for (const line of answer.headers.getSetCookie()) {
      const [pair] = line.split(";");
      const at = pair.indexOf("=");
      cookies.set(pair.slice(0, at), pair.slice(at + 1));
    }
    method = "GET";
    body = undefined;
    const location = answer.headers.get("location");
    if (location) {
      url = new URL(location, url).href;
      continue;
    }
    const page = await answer.text();
    const form = page.match(/<form method="post" action="([^"]+)"/);
    if (!form) return null;
    url = new URL(form[1], url).href;
    method = "POST";
    body = new URLSearchParams({ login: account }).toString();
  }
  return null;
}

export function registerAccountTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "account";

  async function withProviderAndService(fn) {
    check(existsSync(join(kModules, "oidc-provider")), `oidc-provider is not installed in ${kModules}`);
    const provider = startProvider();
    const service = await startService(serviceBinary, dist);
    try {
      const issuer = await provider.issuer;
      const call = async (method, path, body) => {
        const headers = { "x-varmello-token": service.token };
        if (body !== undefined) headers["content-type"] = "application/json";
        const answer = await fetch(`${service.baseUrl}${path}`, {
          method,
          headers,
          body: body === undefined ? undefined : JSON.stringify(body),
        });
        return { status: answer.status, body: await answer.json().catch(() => null) };
      };
      // The user accepted the terms: before that nothing leaves the machine, a sign-in neither.
      const terms = await call("POST", "/api/terms/accept", {});
      check(terms.status === 200, `accepting the terms answered ${terms.status}`);
      const saved = await call("PUT", "/api/auth/quendrial/config", {
        issuer_url: issuer,
        client_id: "desktop-test",
        allow_insecure_http_issuer: true,
      });
      check(saved.status === 200, `saving the login settings answered ${saved.status}`);
      await fn({ service, issuer, call });
    } finally {
      provider.child.kill("SIGTERM");
      await service.stop();
    }
  }

  test(
    "sign-in from the account menu through the provider's login page; the header shows the account; sign-out",
    async ({ browser }) => {
      await withProviderAndService(async ({ service, call }) => {
        const { context, page, problems } = await openPage(browser, undefined, [
          acceptedTerms,
          () => localStorage.setItem("quendrial_auth_browser", "copy_only"),
        ]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: service.baseUrl });
        await page.getByTestId("account-button").click();
        // The browser choice: the stored "copy only" is kept when the service lists it.
        await page.getByTestId("account-browser").waitFor();
        const choices = await page
          .locator('[data-testid="account-browser"] option')
          .evaluateAll((options) => options.map((option) => option.value));
        check(choices.includes("copy_only") && choices.includes("default"), `browser choices: ${choices}`);
        check((await page.getByTestId("account-browser").inputValue()) === "copy_only", "the stored choice was lost");
        await page.getByTestId("account-sign-in").click();

        // The browser the user signs in with: the authorize address of the pending sign-in.
        let pending = null;
        for (let i = 0; i < 100 && !pending; i += 1) {
          pending = (await call("GET", "/api/auth/quendrial/status")).body?.pending_auth_url ?? null;
          if (!pending) await page.waitForTimeout(100);
        }
        check(pending, "the sign-in did not start");
        // With "copy only" the sign-in address is copied; the pending panel copies it again.
        await page.getByTestId("account-pending").waitFor();
        check(
          (await page.evaluate(() => navigator.clipboard.readText())) === pending,
          "the sign-in link was not copied",
        );
        await page.evaluate(() => navigator.clipboard.writeText(""));
        await page.getByTestId("signin-copy-pending").click();
        await until(
          page,
          () =>
            /Link kimásolva!|Link Copied!/.test(
              document.querySelector('[data-testid="signin-copy-pending"]')?.textContent ?? "",
            ),
          undefined,
          "the copy button did not confirm",
        );
        check(
          (await page.evaluate(() => navigator.clipboard.readText())) === pending,
          "the pending link was not copied",
        );
        check(
          (await page.getByTestId("signin-open-pending").count()) === 0,
          "the open-in-browser button is offered for copy only",
        );
        const login = await context.newPage();
        await login.goto(pending);
        await login.getByRole("heading", { name: "Test provider" }).waitFor();
        await login.screenshot({ path: join(artifacts, "account-provider-login.png") });
        await login.getByLabel("Account").fill("ada");
        await login.getByRole("button", { name: "Sign in" }).click();
        await login.waitForURL(/127\.0\.0\.1:\d+\/callback/);
        await login.close();

        await until(
          page,
          () => document.querySelector('[data-testid="account-button"]')?.textContent?.includes("Test ada"),
          undefined,
          "the header does not show the signed-in account",
          15_000,
        );
        await page.screenshot({ path: join(artifacts, "account-signed-in.png") });
        const status = (await call("GET", "/api/auth/quendrial/status")).body;
        check(status.authenticated && status.user?.sub === "ada", `status after sign-in: ${JSON.stringify(status)}`);

        // Refresh and user information as the page calls them.
        const refreshed = await page.evaluate(async (token) => {
          const answer = await fetch("/api/auth/quendrial/refresh", {
            method: "POST",
            headers: { "x-varmello-token": token, "content-type": "application/json" },
            body: JSON.stringify({ force: true }),
          });
          return answer.json();
        }, service.token);
        check(refreshed.authenticated, `forced refresh: ${JSON.stringify(refreshed)}`);
        const userinfo = await call("POST", "/api/auth/quendrial/userinfo");
        check(userinfo.body?.user?.email === "ada@example.com", `userinfo: ${JSON.stringify(userinfo.body)}`);

        // Sign-out from the menu (still open from the sign-in, else opened).
        if (!(await page.locator(".account-pop").isVisible())) await page.getByTestId("account-button").click();
        await page.getByTestId("account-sign-out").click();
        await until(
          page,
          () => !document.querySelector('[data-testid="account-button"]')?.textContent?.includes("Test ada"),
          undefined,
          "the header still shows the account after sign-out",
        );
        const after = (await call("GET", "/api/auth/quendrial/status")).body;
        check(!after.authenticated && !after.has_refresh_token, `status after sign-out: ${JSON.stringify(after)}`);
        // The sign-in restores the profile from the cloud, out of reach here: when that pull
        // answers before the sign-out (a slow machine), its 502 is the one expected line.
        const unexpected = problems.filter(
          (line) => !(line.includes("502 (Bad Gateway)") && line.includes("/api/profile/cloud/pull")),
        );
        check(unexpected.length === 0, unexpected.join("\n"));
        await context.close();
      });
    },
    { group },
  );

  test(
    "a pasted callback completes a sign-in; a cancel ends one; a second start replaces the first",
    async () => {
      await withProviderAndService(async ({ call }) => {
        const first = await call("POST", "/api/auth/quendrial/login", { browser_id: "copy_only" });
        const second = await call("POST", "/api/auth/quendrial/login", { browser_id: "copy_only", login_hint: "bob" });
        check(first.body.auth_url !== second.body.auth_url, "a start with a hint did not replace the pending one");
        const cancelled = await call("POST", "/api/auth/quendrial/login/cancel");
        check(!cancelled.body.login_in_progress, "the cancel left the sign-in pending");

        const started = await call("POST", "/api/auth/quendrial/login", { browser_id: "copy_only", login_hint: "cyd" });
        // The browser never reaches the listener: the user copies the address the provider sent
        // it to. Walked here hop by hop with the provider's cookies, the form filled as a user.
        const pasted = await walkToCallback(started.body.auth_url, "cyd");
        check(pasted, "the provider did not redirect to the callback");
        const completed = await call("POST", "/api/auth/quendrial/complete-callback", { callback_url: pasted });
        check(
          completed.status === 200 && completed.body.user?.sub === "cyd",
          `completion: ${JSON.stringify(completed)}`,
        );
      });
    },
    { group },
  );

  test(
    "the cloud sync centre: signed out it offers the sign-in; signed in the wizard turns sync on and keeps checkpoints",
    async ({ browser }) => {
      await withProviderAndService(async ({ service, call }) => {
        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.getByTestId("header-cloud").click();
        await page.getByTestId("sync-centre-signin").waitFor();
        await page.screenshot({ path: join(artifacts, "sync-centre-signed-out.png") });
        await page.keyboard.press("Escape");
        await page.getByTestId("sync-centre").waitFor({ state: "detached" });

        const started = await call("POST", "/api/auth/quendrial/login", { browser_id: "copy_only", login_hint: "dee" });
        const pasted = await walkToCallback(started.body.auth_url, "dee");
        check(pasted, "the provider did not redirect to the callback");
        const completed = await call("POST", "/api/auth/quendrial/complete-callback", { callback_url: pasted });
        check(completed.status === 200, `completion: ${JSON.stringify(completed)}`);
        await page.reload();
        await page.getByTestId("frame").waitFor();
        await page.getByTestId("header-cloud").click();
        await page.getByTestId("sync-centre-wizard").waitFor();
        await page.getByTestId("sync-preset-prefs").click();
        check(
          (await page.getByTestId("sync-estimate").textContent()).startsWith("~0.1 MB"),
          `the estimate of the preferences preset: ${await page.getByTestId("sync-estimate").textContent()}`,
        );
        // The deck draws the centre before the settings dialog was ever opened: its rows are laid
        // out by the settings styles all the same.
        check(
          await page.evaluate(
            () =>
              getComputedStyle(document.querySelector("[data-testid=sync-centre-wizard] .settings-form")).display ===
              "flex",
          ),
          "the sync centre is drawn without its styles",
        );
        await page.screenshot({ path: join(artifacts, "sync-centre-wizard.png") });
        // The first push saves the mask with cloud sync on before it pushes; the test's cloud
        // has no storage, so the push itself fails with the service's text.
        await page.getByTestId("sync-enable").click();
        await page.getByTestId("sync-centre-active").waitFor();
        const profile = (await call("GET", "/api/profile/config")).body;
        check(
          profile.sync_mask?.cloud_sync_enabled === true && profile.sync_mask?.projects === false,
          `the mask was not saved: ${JSON.stringify(profile.sync_mask)}`,
        );
        await page.getByTestId("sync-checkpoint").click();
        await until(
          page,
          () => document.querySelectorAll('[data-testid="sync-timeline"] li').length > 0,
          undefined,
          "the checkpoint is not in the timeline",
        );
        await page.screenshot({ path: join(artifacts, "sync-centre-active.png") });
        const history = (await call("GET", "/api/profile/history")).body;
        check(Array.isArray(history) && history.length > 0, `history: ${JSON.stringify(history).slice(0, 300)}`);
        // The developer view adds each entry's short id and its size.
        await page.getByTestId("sync-developer-view").check();
        const devText = await page.getByTestId("sync-entry-dev").first().textContent();
        const head = history[0];
        check(
          devText.includes(String(head.id).slice(0, 10)) &&
            devText.includes(`${(head.size_bytes / 1024).toFixed(1)} KB`),
          `the developer view of ${JSON.stringify(head).slice(0, 200)}: ${devText}`,
        );

        // A backup restored in the centre becomes the centre's profile: the next push saves the
        // restored document, not the copy the centre held before.
        const current = (await call("GET", "/api/profile/config")).body;
        const passphrase = "restore me please";
        const backup = sealBackup({ ...current, sync_mask: { ...current.sync_mask, projects: true } }, passphrase);
        await page.getByTestId("zk-toggle").click();
        await page.getByTestId("zk-passphrase").fill(passphrase);
        await page
          .getByTestId("zk-import")
          .setInputFiles({ name: "backup.qvvault.json", mimeType: "application/json", buffer: Buffer.from(backup) });
        await until(
          page,
          () => document.querySelector('[data-testid="zk-status"]')?.textContent?.includes("visszafejtve"),
          undefined,
          "the backup was not restored",
          30_000,
        );
        check(
          (await call("GET", "/api/profile/config")).body.sync_mask?.projects === true,
          "the restored backup was not saved",
        );
        await page.getByTestId("sync-push").click();
        await until(
          page,
          () => {
            const button = document.querySelector('[data-testid="sync-push"]');
            return button && !button.disabled && document.querySelector('[data-testid="sync-notice"]');
          },
          undefined,
          "the push after the restore did not finish",
        );
        const pushed = (await call("GET", "/api/profile/config")).body;
        check(
          pushed.sync_mask?.projects === true && pushed.sync_mask?.cloud_sync_enabled === true,
          `the push saved the centre's older copy over the restored backup: ${JSON.stringify(pushed.sync_mask)}`,
        );
        // The failed push is the one expected console line.
        const unexpected = problems.filter((line) => !line.includes("502 (Bad Gateway)"));
        check(unexpected.length === 0, unexpected.join("\n"));
        await context.close();
      });
    },
    { group },
  );

  test(
    "account menu: the profile switcher and the notifications panel; the header follows the status route after a restart",
    async ({ browser }) => {
      await withProviderAndService(async ({ service, call }) => {
        const started = await call("POST", "/api/auth/quendrial/login", { browser_id: "copy_only", login_hint: "ada" });
        const pasted = await walkToCallback(started.body.auth_url, "ada");
        check(pasted, "the provider did not redirect to the callback");
        const completed = await call("POST", "/api/auth/quendrial/complete-callback", { callback_url: pasted });
        check(completed.status === 200, `completion: ${JSON.stringify(completed)}`);

        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await until(
          page,
          () => document.querySelector('[data-testid="account-button"]')?.dataset.signedIn === "true",
          undefined,
          "the header does not show the signed-in account",
        );
        // The list as it is before the switches (the sign-in may have logged a line already).
        await page.getByTestId("account-bell").click();
        await page.getByTestId("account-notifications").waitFor();
        const before = await page.getByTestId("account-log-entry").count();
        check(
          before > 0 || (await page.getByTestId("account-notifications-empty").count()) === 1,
          "an empty list does not say how it fills",
        );
        await page.keyboard.press("Escape");

        await page.getByTestId("account-button").click();
        await page.getByTestId("account-switch").click();
        await page.locator('[data-testid="account-profile"][data-sub="ada"]').waitFor();
        await page.getByTestId("account-profile-local").click();
        await until(
          page,
          () => /Aktív profil: Helyi mód|Active profile: Local Mode/.test(document.body.textContent ?? ""),
          undefined,
          "switching to the local profile was not announced",
        );
        // The switch closes the switcher; the menu stays open.
        if (!(await page.getByTestId("account-pop").isVisible())) await page.getByTestId("account-button").click();
        await page.getByTestId("account-switch").click();
        await page.locator('[data-testid="account-profile"][data-sub="ada"] button').first().click();
        await until(
          page,
          () => /Aktív profil: Test ada|Active profile: Test ada/.test(document.body.textContent ?? ""),
          undefined,
          "switching to ada was not announced",
        );
        const registry = (await call("GET", "/api/profiles")).body;
        check(
          registry.active_sub === "ada",
          `the registry after the switch: ${JSON.stringify(registry).slice(0, 300)}`,
        );
        // The switch is in the drive log: the bell counts it until the list is opened.
        await page.getByTestId("account-bell-badge").waitFor();
        await page.getByTestId("account-bell").click();
        await page.getByTestId("account-log-entry").first().waitFor();
        check(
          (await page.getByTestId("account-log-entry").count()) > before &&
            (await page.getByTestId("account-log-entry").first().textContent()).includes("profile_switched"),
          await page.getByTestId("account-notifications").textContent(),
        );
        await page.screenshot({ path: join(artifacts, "account-notifications.png") });
        await page.keyboard.press("Escape");
        check((await page.getByTestId("account-bell-badge").count()) === 0, "the badge stays after opening the list");

        // The service restarts (its access token is gone); the reloaded page shows what the
        // status route says.
        // While the service is down the open page's polls are refused; those lines are expected,
        // any other line is not.
        const beforeRestart = problems.length;
        await service.restart();
        const status = (await call("GET", "/api/auth/quendrial/status")).body;
        await page.reload();
        await page.getByTestId("frame").waitFor();
        await until(
          page,
          (expected) => document.querySelector('[data-testid="account-button"]')?.dataset.signedIn === expected,
          String(status.authenticated === true),
          `the header does not follow the status route (${JSON.stringify(status).slice(0, 200)})`,
        );
        // A page that starts signed in with a profile never in the cloud asks for the cloud copy;
        // the test's cloud is out of reach, so that pull fails with 502 and the page stays quiet.
        const unexpected = problems.filter(
          (line, index) =>
            !line.includes("502 (Bad Gateway)") &&
            (index < beforeRestart || !line.includes("net::ERR_CONNECTION_REFUSED")),
        );
        check(unexpected.length === 0, unexpected.join("\n"));
        await context.close();
      });
    },
    { group },
  );
}
