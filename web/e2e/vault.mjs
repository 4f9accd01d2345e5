// The vault view's account tab against the real identity provider of the tests: the identity
// form saved, a sign-in started with "copy only", the pending link copied, the callback pasted,
// a forced refresh, the user information and the sign-out; the frame's header follows each.
// Beside it, the modules that need only the service open in a page the service serves.
// Run with `--only vault`.
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { acceptedTerms, startService } from "./service.mjs";
import { startProvider, walkToCallback } from "./account.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const kModules = resolve(here, "../../build/npm-test-tools/node_modules");

export function registerVaultTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  test(
    "vault: the account tab saves the identity form, signs in through a pasted callback, refreshes, reads the user and signs out",
    async ({ browser }) => {
      check(existsSync(join(kModules, "oidc-provider")), `oidc-provider is not installed in ${kModules}`);
      const provider = startProvider();
      const service = await startService(serviceBinary, dist);
      try {
        const issuer = await provider.issuer;
        const headers = { "x-varmello-token": service.token, "content-type": "application/json" };
        const call = async (method, path, body) => {
          const answer = await fetch(`${service.baseUrl}${path}`, {
            method,
            headers,
            body: body === undefined ? undefined : JSON.stringify(body),
          });
          return { status: answer.status, body: await answer.json().catch(() => null) };
        };
        check((await call("POST", "/api/terms/accept", {})).status === 200, "the terms were not accepted");
        const { context, page, problems } = await openPage(browser, undefined, [
          acceptedTerms,
          () => localStorage.setItem("quendrial_auth_browser", "copy_only"),
        ]);
        await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: service.baseUrl });
        await page.goto(`${service.baseUrl}/?app=vault&token=${service.token}`);
        await page.getByTestId("vault-view").waitFor();
        await page.getByTestId("vv-tab-quendrial").click();
        await page.getByTestId("vv-signin").waitFor();

        // The identity form: the local-development preset, then this provider and client.
        await page.getByTestId("vv-issuer").fill(issuer);
        await page.getByTestId("vv-client-id").fill("desktop-test");
        await page.getByTestId("vv-insecure-http").check();
        await page.getByTestId("vv-identity-save").click();
        await until(
          page,
          () => /Elmentve!|Saved!/.test(document.querySelector('[data-testid="vv-identity-save"]')?.textContent ?? ""),
          undefined,
          "the identity form was not saved",
        );
        const stored = (await call("GET", "/api/vault/quendrial")).body;
        check(stored.issuer_url === issuer && stored.client_id === "desktop-test", JSON.stringify(stored));

        check((await page.getByTestId("vv-browser").inputValue()) === "copy_only", "the stored browser was lost");
        await page.getByTestId("vv-signin-start").click();
        await page.getByTestId("vv-pending").waitFor();
        const pending = (await call("GET", "/api/auth/quendrial/status")).body.pending_auth_url;
        check(pending, "no sign-in is pending");
        check(
          (await page.evaluate(() => navigator.clipboard.readText())) === pending,
          "the sign-in link was not copied",
        );
        await page.getByTestId("signin-copy-pending").click();
        await until(
          page,
          () =>
            /Link kimásolva!|Link Copied!/.test(
              document.querySelector('[data-testid="signin-copy-pending"]')?.textContent ?? "",
            ),
          undefined,
          "the pending link's copy was not confirmed",
        );
        // Cancel ends the pending sign-in; a second start makes a new one.
        await page.getByTestId("vv-signin-cancel").click();
        await page.getByTestId("vv-signin-start").waitFor();
        check(!(await call("GET", "/api/auth/quendrial/status")).body.login_in_progress, "the cancel left it pending");
        await page.getByTestId("vv-signin-start").click();
        await page.getByTestId("vv-pending").waitFor();
        const again = (await call("GET", "/api/auth/quendrial/status")).body.pending_auth_url;

        // The browser never reaches the listener: the address it was sent to is pasted.
        const pasted = await walkToCallback(again, "ada");
        check(pasted, "the provider did not redirect to the callback");
        check(await page.getByTestId("vv-callback-complete").isDisabled(), "completion is offered without an address");
        await page.getByTestId("vv-callback-url").fill(pasted);
        await page.getByTestId("vv-callback-complete").click();
        await until(
          page,
          () => document.querySelector('[data-testid="vv-session"]')?.dataset.state === "signed-in",
          undefined,
          "the pasted callback did not sign in",
        );
        check(
          (await page.getByTestId("vv-user").textContent()).includes("Test ada"),
          await page.getByTestId("vv-user").textContent(),
        );
        // The frame keeps the application's sign-in from the view's status.
        await until(
          page,
          () => document.querySelector('[data-testid="account-button"]')?.dataset.signedIn === "true",
          undefined,
          "the header does not follow the vault's sign-in",
        );
        const before = (await call("GET", "/api/auth/quendrial/status")).body.access_token_expires_at_ms;
        await page.getByTestId("vv-refresh").click();
        await until(
          page,
          (old) => !document.querySelector('[data-testid="vv-refresh"]')?.disabled && old !== null,
          before,
          "the refresh did not finish",
        );
        const refreshed = (await call("GET", "/api/auth/quendrial/status")).body;
        check(refreshed.authenticated, `after the forced refresh: ${JSON.stringify(refreshed).slice(0, 300)}`);
        await page.getByTestId("vv-userinfo").click();
        await until(
          page,
          () => (document.querySelector('[data-testid="vv-user"]')?.textContent ?? "").includes("ada@example.com"),
          undefined,
          "the user information did not show the e-mail",
        );
        await page.screenshot({ path: join(artifacts, "vault-account.png") });

        await page.getByTestId("vv-signout").click();
        await until(
          page,
          () => document.querySelector('[data-testid="vv-session"]')?.dataset.state === "signed-out",
          undefined,
          "the sign-out did not end the session",
        );
        await until(
          page,
          () => document.querySelector('[data-testid="account-button"]')?.dataset.signedIn === "false",
          undefined,
          "the header still shows the account",
        );
        const after = (await call("GET", "/api/auth/quendrial/status")).body;
        check(
          !after.authenticated && !after.has_refresh_token,
          `after sign-out: ${JSON.stringify(after).slice(0, 300)}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        provider.child.kill("SIGTERM");
        await service.stop();
      }
    },
    { group: "vault" },
  );

  test(
    "vault: in a page the local service serves, the modules that need only the service open from the deck",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        for (const id of ["varmello", "ustervane", "kelvastrope", "corvastine"]) {
          await page.getByTestId("deck-button").click();
          const card = page.locator(`[data-testid="deck-module"][data-id="${id}"] .deck-module-launch`);
          await card.waitFor();
          check(!(await card.isDisabled()), `${id} is greyed out in a served page`);
          check(
            !/Desktop app szükséges|Desktop app required/.test(await card.textContent()),
            `${id} says it needs the desktop app`,
          );
          await card.click();
          await until(
            page,
            (wanted) => document.querySelector("main.module-area")?.dataset.module === wanted,
            id,
            `${id} did not open`,
          );
        }
        await page.screenshot({ path: join(artifacts, "vault-served-modules.png") });
        // The deck's marketplace asks the registry host from the page; the test reaches no
        // outside host, so that lookup's failure is the one expected console line.
        const unexpected = problems.filter((line) => !line.includes("ERR_NAME_NOT_RESOLVED"));
        check(unexpected.length === 0, unexpected.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "vault" },
  );

  test(
    "texts: the header, the account menu, the settings' profile, updates and support tabs and the vault show their texts in Hungarian and in English",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const headers = { "x-varmello-token": service.token, "content-type": "application/json" };
        // [Hungarian, English] pairs, each looked for in the state named before it.
        const kTexts = {
          header: [
            ["Ez a munkatér", "This workspace"],
            ["Mindenhol", "Everywhere"],
          ],
          account: [
            ["Rendszer alapértelmezett böngésző", "System Default Browser"],
            ["Csak link másolása (kézi megnyitás)", "Copy Link Only (Manual)"],
            ["Fiókváltás", "Switch Account"],
            ["Kijelentkezés", "Sign Out"],
            ["Az alkalmazás saját adatai", "The application's own data"],
          ],
          switcher: [["Helyi / Vendég profil", "Local / Guest Profile"]],
          bell: [
            [
              "Nincs új értesítés. A meghajtó-csatlakozások és profilváltások itt jelennek meg.",
              "No notifications yet. Drive mounts and profile switches appear here.",
            ],
          ],
          updates: [
            ["Automatikus", "Automatic"],
            ["1 kattintásos", "1-Click"],
            ["Kézi", "Manual"],
            ["Jelenlegi verzió mentése", "Backup Current Version"],
            [
              "Még nincs helyi mentés. Kattints a fenti gombra vagy telepíts egy frissítést az automatikus mentéshez.",
              "No local backups yet. Click Backup Current Version above or install an update.",
            ],
            ["Még nincs lekérdezett kiadási lista", "No release history loaded yet"],
          ],
          profile: [
            ["Belépés szükséges a Quendrial Cloud feltöltéshez", "Sign in required for Quendrial Cloud sync"],
            [
              "Lépj be Quendrial ID-vel (vagy adj meg egyedi Szinkron jelmondatot) az automatikus E2E felhőtitkosításhoz.",
              "Sign in with Quendrial ID (or set a custom Sync passphrase) for automatic E2E cloud encryption.",
            ],
            [
              "Minden helyi mentés, felhő letöltés/feltöltés és felülírás előtti állapot automatikusan eltárolódik (max. 30 pont).",
              "Every local save, cloud pull/push, and pre-overwrite backup is stored locally (up to 30 restore points).",
            ],
            [
              "Még nincs rögzített előzmény — az első mentés vagy szinkron után itt fognak megjelenni a visszaállítható verziók.",
              "No checkpoints recorded yet — versions will appear here after your first save or sync.",
            ],
          ],
          support: [
            ["Nincs rögzített összeomlás ezen az eszközön.", "No crash log recorded on this device."],
            ["Visszajelzés küldése (nyilvános hibakövető)", "Send feedback (public issue tracker)"],
          ],
          vault: [["Még nincs inicializálva", "Not initialized yet"]],
          vaultAccount: [["Rendszer alapértelmezett böngésző", "System Default Browser"]],
        };
        const missing = [];
        // A state's texts may arrive a moment after its box (the account pop-up's panel loads on
        // first use): wait until they are all there, then note the ones still missing.
        const look = async (page, state, index) => {
          const wanted = kTexts[state].map((pair) => pair[index]);
          const shownNow = () =>
            page.evaluate(() => {
              const options = [...document.querySelectorAll("option")].map((o) => o.textContent).join("\n");
              return `${document.body.innerText}\n${options}`;
            });
          await page
            .waitForFunction(
              (texts) => {
                const options = [...document.querySelectorAll("option")].map((o) => o.textContent).join("\n");
                const shown = `${document.body.innerText}\n${options}`;
                return texts.every((text) => shown.includes(text));
              },
              wanted,
              { timeout: 15000 },
            )
            .catch(() => undefined);
          const shown = await shownNow();
          for (const text of wanted) if (!shown.includes(text)) missing.push(`${state}: ${text}`);
        };
        for (const [index, lang] of [
          [0, "hu"],
          [1, "en"],
        ]) {
          const list = await (await fetch(`${service.baseUrl}/api/workspaces`, { headers })).json();
          const current = list.find((w) => w.id === "default") ?? list[0];
          await fetch(`${service.baseUrl}/api/workspaces/${current.id}`, {
            method: "PUT",
            headers,
            body: JSON.stringify({ ...current, language: lang }),
          });
          const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
          await page.goto(`${service.baseUrl}/?token=${service.token}`);
          await page.getByTestId("frame").waitFor();
          await until(
            page,
            (wanted) => document.documentElement.lang.startsWith(wanted),
            lang,
            `${lang} did not apply`,
          );
          await look(page, "header", index);
          await page.getByTestId("account-button").click();
          await page.getByTestId("account-pop").waitFor();
          await look(page, "account", index);
          await page.getByTestId("account-switch").click();
          await page.getByTestId("account-switcher").waitFor();
          await look(page, "switcher", index);
          await page.getByTestId("account-bell").click();
          await page.getByTestId("account-notifications").waitFor();
          await look(page, "bell", index);
          await page.keyboard.press("Escape");

          await page.getByTestId("header-version").click();
          await page.getByTestId("updates-rollbacks-empty").waitFor();
          await page.getByTestId("updates-no-releases").waitFor();
          await look(page, "updates", index);
          await page.getByTestId("settings-tab-profile").click();
          await page.getByTestId("settings-history-empty").waitFor();
          await page.getByTestId("settings-key-line").waitFor();
          await look(page, "profile", index);
          await page.getByTestId("settings-tab-support").click();
          await page.getByTestId("support-crash-empty").waitFor();
          await look(page, "support", index);
          await page.keyboard.press("Escape");
          await page.getByTestId("settings-modal").waitFor({ state: "detached" });

          await page.goto(`${service.baseUrl}/?app=vault&token=${service.token}`);
          await page.getByTestId("vv-header").waitFor();
          await until(
            page,
            () => (document.querySelector('[data-testid="vv-header"]')?.textContent ?? "") !== "",
            undefined,
            "the vault's header line is empty",
          );
          await look(page, "vault", index);
          await page.getByTestId("vv-tab-quendrial").click();
          await page.getByTestId("vv-browser").waitFor();
          await look(page, "vaultAccount", index);
          await page.screenshot({ path: join(artifacts, `texts-vault-${lang}.png`) });
          const unexpected = problems.filter((line) => !line.includes("ERR_NAME_NOT_RESOLVED"));
          check(unexpected.length === 0, unexpected.join("\n"));
          await context.close();
        }
        check(missing.length === 0, `texts not shown:\n${missing.join("\n")}`);
      } finally {
        await service.stop();
      }
    },
    { group: "vault" },
  );

  test(
    "header: a workspace is renamed and recoloured from the strip's edit form; Lego shows the marketplace; the logo shows the apps",
    async ({ browser }) => {
      const service = await startService(serviceBinary, dist);
      try {
        const headers = { "x-varmello-token": service.token };
        const { context, page, problems } = await openPage(browser, undefined, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await page.getByTestId("ws-tab").first().dblclick();
        await page.getByTestId("ws-edit-form").waitFor();
        await page.getByTestId("ws-edit-name").fill("   ");
        check(
          await page.locator('[data-testid="ws-edit-form"] button[type="submit"]').isDisabled(),
          "a blank name can be saved",
        );
        await page.getByTestId("ws-edit-name").fill("  Research  ");
        await page.locator('[data-testid="ws-edit-form"] .ws-color[aria-label="#7C3AED"]').click();
        await page.locator('[data-testid="ws-edit-form"] button[type="submit"]').click();
        let saved = null;
        for (let i = 0; i < 100 && saved?.name !== "Research"; i += 1) {
          const list = await (await fetch(`${service.baseUrl}/api/workspaces`, { headers })).json();
          saved = list.find((w) => w.id === "default") ?? list[0];
          if (saved?.name !== "Research") await page.waitForTimeout(100);
        }
        check(saved?.name === "Research" && saved?.color === "#7C3AED", `the workspace: ${JSON.stringify(saved)}`);
        await page.getByTestId("ws-lego").click();
        await until(
          page,
          () => document.querySelector('[data-testid="control-deck"], .deck')?.textContent?.length > 0,
          undefined,
          "Lego did not open the deck",
        );
        await page.keyboard.press("Escape");
        await page.getByTestId("header-logo").click();
        await page.locator('[data-testid="deck-module"]').first().waitFor();
        const unexpected = problems.filter((line) => !line.includes("ERR_NAME_NOT_RESOLVED"));
        check(unexpected.length === 0, unexpected.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group: "vault" },
  );
}
