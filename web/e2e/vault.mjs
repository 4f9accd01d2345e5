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
}
