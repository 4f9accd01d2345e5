#!/usr/bin/env node
// End-to-end checks of the page: Debian's chromium, driven by playwright-core, against the real
// quendrial-service serving the build. Screenshots of the frame are kept as artefacts.
//   node e2e/run.mjs --service <quendrial-service> --dist <web/dist> --artifacts <dir>
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { acceptedTerms, addApiCalls, poll, startService } from "./service.mjs";
import { registerCommanderTests } from "./commander.mjs";
import { registerPickerTests } from "./picker.mjs";
import { registerSmartCopyTests } from "./smart-copy.mjs";
import { registerFirstDayTests } from "./first-day.mjs";
import { registerSyncTests } from "./sync.mjs";
import { registerCommanderWalkTests } from "./commander-walk.mjs";
import { registerStorageTests } from "./storage.mjs";
import { registerMonitorTests } from "./monitor.mjs";
import { registerProjectsTests } from "./projects.mjs";
import { registerRolesTests } from "./roles.mjs";
import { registerHubTests } from "./hub.mjs";
import { registerContactsTests } from "./contacts.mjs";
import { registerAccountTests } from "./account.mjs";
import { registerSettingsTests } from "./settings.mjs";
import { registerNotesTests } from "./notes.mjs";
import { registerCaptureTests } from "./capture.mjs";
import { registerEditorTests } from "./editor.mjs";
import { registerChatTests } from "./chat.mjs";
import { registerChatAssistTests } from "./chat-assist.mjs";
import { registerChatDictationTests } from "./chat-dictation.mjs";
import { registerChatOverlayTests } from "./chat-overlay.mjs";
import { registerEsignTests } from "./esign.mjs";
import { registerEsignToolsTests } from "./esign-tools.mjs";
import { registerAutomationsTests } from "./automations.mjs";
import { registerCallTests } from "./call.mjs";
import { registerQueueTests } from "./queue.mjs";
import { registerRemoteTests } from "./remote.mjs";
import { registerConnectorsTests } from "./connectors.mjs";
import { registerKnowledgeTests } from "./knowledge.mjs";
import { registerAgentsTests } from "./agents.mjs";
import { registerDeckTests } from "./deck.mjs";
import { registerVaultTests } from "./vault.mjs";
import { registerCatalogNoticeTests } from "./catalog-notice.mjs";
import { registerAnonymisationTests } from "./anonymisation.mjs";
import { registerA11yTests } from "./a11y.mjs";
import { registerViewTextsTests } from "./view-texts.mjs";
import { registerLanguageWalkTests } from "./language-walk.mjs";
import { registerReadFailuresTests } from "./read-failures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const serviceBinary = option("--service");
const dist = resolve(option("--dist", join(here, "../dist")));
const artifacts = resolve(option("--artifacts", join(here, "../e2e-artifacts")));
const only = option("--only", "");
const chromiumPath = process.env.QUENDRIAL_CHROMIUM ?? "/usr/bin/chromium";

if (!existsSync(chromiumPath)) {
  console.error(`e2e: no chromium at ${chromiumPath}; install Debian's chromium (scripts/install-deps does)`);
  process.exit(1);
}
if (!serviceBinary || !existsSync(serviceBinary)) {
  console.error(`e2e: no quendrial-service at ${serviceBinary}`);
  process.exit(1);
}
if (!existsSync(join(dist, "index.html"))) {
  console.error(`e2e: no web build in ${dist}`);
  process.exit(1);
}
mkdirSync(artifacts, { recursive: true });

const kDesktop = { width: 1320, height: 840 };
const kPhone = { width: 390, height: 844 };

class Failure extends Error {}
function check(condition, message) {
  if (!condition) throw new Failure(message);
}

/** Waits for a condition in the page against a deadline (never a fixed sleep). */
async function until(page, fn, arg, message, timeout = 30_000) {
  try {
    await page.waitForFunction(fn, arg, { timeout });
  } catch {
    throw new Failure(message);
  }
}

async function closedPort() {
  const server = createServer();
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

/** A fresh browser profile with console errors and policy violations recorded. */
async function openPage(browser, viewport = kDesktop, init = [], { orb = false } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const problems = [];
  // A failed resource names only its status in the text; its address is in the location.
  page.on("console", (message) => {
    if (message.type() !== "error") return;
    const where = message.location()?.url;
    problems.push(`console: ${message.text()}${where ? ` (${where})` : ""}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      (window.__cspViolations ??= []).push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  // The chat orb floats over the views of a plain browser: hidden unless a test asks for it.
  if (!orb) await page.addInitScript(() => localStorage.setItem("qv_mobile_orb_hidden", "1"));
  for (const script of init) await page.addInitScript(script);
  return { context, page, problems };
}

// Gives the service's active workspace the language and theme a test starts from, and the
// volumes' folders (the service keeps what an earlier test chose; its folders may be gone).
async function resetWorkspace(service, values) {
  const headers = { "x-varmello-token": service.token, "content-type": "application/json" };
  const listed = await fetch(`${service.baseUrl}/api/workspaces`, { headers });
  if (!listed.ok) return; // a service without workspaces
  const list = await listed.json();
  const current = list.find((w) => w.id === "default") ?? list[0];
  if (!current) return;
  const body = JSON.stringify({ ...current, left_uri: "", right_uri: "", ...values });
  const answer = await fetch(`${service.baseUrl}/api/workspaces/${current.id}`, { method: "PUT", headers, body });
  check(answer.ok, `resetting the workspace answered ${answer.status}`);
}

async function cspViolations(page) {
  return page.evaluate(() => window.__cspViolations ?? []);
}

async function acceptTerms(page) {
  await page.getByTestId("terms-gate").waitFor();
  await page.getByTestId("terms-consent").check();
  await page.getByTestId("terms-accept").click();
  await page.getByTestId("terms-gate").waitFor({ state: "detached" });
}

// A test of a named group (two sync services, the commander walk) runs only when `--only` names
// its group, so the default run keeps its time; `--only` takes names or groups, comma separated.
const tests = [];
const test = (name, fn, { group = "" } = {}) => tests.push({ name, fn, group });
const wanted = only
  .split(",")
  .map((word) => word.trim())
  .filter(Boolean);
const selected = (entry) =>
  wanted.length === 0 ? entry.group === "" : wanted.some((word) => entry.group === word || entry.name.includes(word));

test("loads without console errors or policy violations; the terms gate persists its acceptance", async ({
  browser,
  service,
}) => {
  const { context, page, problems } = await openPage(browser);
  const started = Date.now();
  await page.goto(`${service.baseUrl}/?token=${service.token}`);
  await page.getByTestId("frame").waitFor();
  console.log(`     (the frame showed ${Date.now() - started} ms after navigation, cold cache)`);
  check(await page.getByTestId("terms-gate").isVisible(), "the terms gate is not shown on first start");
  check(await page.getByTestId("terms-accept").isDisabled(), "accept is enabled before consent");
  await page.screenshot({ path: join(artifacts, "terms-gate.png") });
  await acceptTerms(page);
  await page.getByTestId("commander").waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("quendrial-alpha-terms-acceptance-v1")));
  check(
    stored?.accepted === true && stored.terms_version === "2026.05-alpha",
    `stored acceptance is ${JSON.stringify(stored)}`,
  );
  await page.reload();
  await page.getByTestId("frame").waitFor();
  await page.getByTestId("commander").waitFor();
  check((await page.getByTestId("terms-gate").count()) === 0, "the terms gate shows again after a reload");
  // the token came from the address and is kept for a reload without it
  await page.goto(`${service.baseUrl}/`);
  await page.getByTestId("commander").waitFor();
  check((await page.getByTestId("auth-failure").count()) === 0, "a reload without the token lost it");
  check(problems.length === 0, problems.join("\n"));
  const violations = await cspViolations(page);
  check(violations.length === 0, `policy violations: ${violations.join(", ")}`);
  await context.close();
});

test("language and theme switch; screenshots of both themes at desktop and phone widths", async ({
  browser,
  service,
}) => {
  for (const [label, viewport] of [
    ["desktop", kDesktop],
    ["phone", kPhone],
  ]) {
    // The workspace keeps the language and theme chosen in the previous round: start afresh.
    await resetWorkspace(service, { language: "hu", theme: "light" });
    const { context, page, problems } = await openPage(browser, viewport, [
      () =>
        localStorage.setItem(
          "quendrial-alpha-terms-acceptance-v1",
          JSON.stringify({
            accepted: true,
            terms_version: "2026.05-alpha",
            accepted_at_ms: 1,
            locale: "hu",
            app_version: "2.32.0",
          }),
        ),
    ]);
    await page.goto(`${service.baseUrl}/?token=${service.token}`);
    await page.getByTestId("commander").waitFor();
    // Every module has its view now: the desktop header's search label shows the languages
    // (the phone header has no search button).
    if (label === "desktop") {
      // Every module has its view now: the header's search label shows the languages.
      const searchLabel = () => page.evaluate(() => document.querySelector(".header-search-label")?.textContent ?? "");
      await until(page, () => document.querySelector(".header-search-label") !== null, null, "no search label");
      check(
        (await page.evaluate(() => document.documentElement.lang)) === "hu-HU",
        "the page does not start in Hungarian",
      );
      check((await searchLabel()) === "Keresés…", `the search label is ${await searchLabel()}, not Hungarian`);
      await page.getByTestId("language-picker").first().click();
      await page.locator('.lang-option[data-code="en"]').click();
      await until(page, () => document.documentElement.lang === "en-US", null, "English did not apply");
      check((await searchLabel()) === "Search…", `the search label is ${await searchLabel()}, not English`);
      await page.getByTestId("language-picker").first().click();
      await page.locator('.lang-option[data-code="de"]').click();
      await until(
        page,
        () => document.querySelector(".header-search-label")?.textContent === "Suchen…",
        null,
        "the German catalogue did not apply",
      );
      check(
        (await page.evaluate(() => localStorage.getItem("varmello2-lang"))) === "de",
        "the language was not stored",
      );
    }

    check(
      (await page.evaluate(() => document.documentElement.dataset.theme)) === "light",
      "the frame does not start light",
    );
    await page.screenshot({ path: join(artifacts, `frame-light-${label}.png`) });
    await page.getByTestId("theme-toggle").click();
    await until(
      page,
      () => document.documentElement.dataset.theme === "dark",
      null,
      "the theme did not switch to dark",
    );
    check(
      (await page.evaluate(() => localStorage.getItem("vl_theme"))) === "dark",
      "the theme copy for other windows was not written",
    );
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    check(background === "rgb(24, 24, 24)", `the dark background is ${background}`);
    await page.screenshot({ path: join(artifacts, `frame-dark-${label}.png`) });
    if (label === "phone") {
      check(await page.locator(".bottom-nav").isVisible(), "the phone layout has no bottom navigation");
      check((await page.locator(".rail").count()) === 0, "the phone layout shows the rail");
    } else {
      check(await page.locator(".rail").isVisible(), "the desktop layout has no rail");
    }
    check(problems.length === 0, problems.join("\n"));
    await context.close();
  }
});

test("?app= opens a module pop-out with no rail and no terms gate", async ({ browser, service }) => {
  const { context, page, problems } = await openPage(browser);
  await page.goto(`${service.baseUrl}/?app=fennimar&token=${service.token}`);
  await page.getByTestId("corvastine-view").waitFor();
  check((await page.getByTestId("frame").getAttribute("data-form")) === "popout", "the window is not a pop-out");
  check((await page.locator(".rail").count()) === 0, "a pop-out shows the rail");
  check((await page.getByTestId("terms-gate").count()) === 0, "a pop-out shows the terms gate");
  await page.screenshot({ path: join(artifacts, "popout-corvastine.png") });
  check(problems.length === 0, problems.join("\n"));
  await context.close();
});

test("a wrong token shows Unauthorized once", async ({ browser, service }) => {
  const { context, page } = await openPage(browser);
  await page.goto(`${service.baseUrl}/?token=wrong-${service.token.slice(0, 8)}`);
  await page.getByTestId("auth-failure").waitFor();
  const text = await page.getByTestId("auth-failure").innerText();
  check(text.includes("Unauthorized"), `the failure reads ${text}`);
  const count = await page.evaluate(() => document.body.innerText.split("Unauthorized").length - 1);
  check(count === 1, `"Unauthorized" shows ${count} times`);
  await context.close();
});

test("with the service's port closed the shell-proxy fallback is used", async ({ browser, service }) => {
  const config = {
    closedUrl: `http://127.0.0.1:${await closedPort()}`,
    serviceUrl: service.baseUrl,
    token: service.token,
  };
  const bridge = readFileSync(join(here, "fake-bridge.js"), "utf8");
  const { context, page } = await openPage(browser, kDesktop, [
    { content: `window.__FAKE_BRIDGE_CONFIG__ = ${JSON.stringify(config)};` },
    { content: bridge },
    () =>
      localStorage.setItem(
        "quendrial-alpha-terms-acceptance-v1",
        JSON.stringify({
          accepted: true,
          terms_version: "2026.05-alpha",
          accepted_at_ms: 1,
          locale: "en",
          app_version: "2.32.0",
        }),
      ),
  ]);
  const direct = [];
  page.on("request", (request) => request.url().startsWith(`${config.closedUrl}/api/`) && direct.push(request.url()));
  await page.goto(`${service.baseUrl}/`);
  await page.getByTestId("commander").waitFor();
  await until(
    page,
    () => (window.__fakeBridgeCalls ?? []).some((c) => c.command === "daemon_api_proxy"),
    null,
    "no request went through the proxy",
  );
  // Requests already under way when the first one failed finish on the proxy, each when its own
  // direct attempt has failed, so the count is read once they have all been handed over; none
  // start direct after.
  const proxiedCalls = () =>
    page.evaluate(() => window.__fakeBridgeCalls.filter((c) => c.command === "daemon_api_proxy").length);
  await poll(async () => (await proxiedCalls()) >= direct.length, "").catch(() => {});
  const calls = await page.evaluate(() => window.__fakeBridgeCalls.map((c) => c.command));
  // The page asks the shell where the service is before its first proxied request; other shell
  // commands that need no service (the header's shortcut labels) may be asked before it, in
  // whichever order the page's modules happen to load.
  const asked = calls.indexOf("get_daemon_connection");
  check(asked >= 0, `the page never asked the shell for the connection (${calls.join(", ")})`);
  check(
    asked < calls.indexOf("daemon_api_proxy"),
    `a request was proxied before the connection was asked (${calls.join(", ")})`,
  );
  const proxied = calls.filter((c) => c === "daemon_api_proxy").length;
  check(direct.length >= 1, "the page never tried the direct address");
  check(proxied >= direct.length, `${direct.length} direct failures but only ${proxied} proxied requests`);
  check((await page.getByTestId("auth-failure").count()) === 0, "the proxied requests were refused");
  await context.close();
});

test("the service's command line names no token (every user of the machine can read it)", async ({ service }) => {
  const argv = readFileSync(`/proc/${service.pid()}/cmdline`, "utf8").split("\0");
  check(argv.length > 1, `the command line could not be read: ${JSON.stringify(argv)}`);
  check(!argv.some((arg) => arg.includes(service.token)), `the token is in the command line: ${argv.join(" ")}`);
  const answer = await fetch(`${service.baseUrl}/api/health`, { headers: { "x-varmello-token": service.token } });
  check(answer.status === 200, `the service refused its token: ${answer.status}`);
});

test("in local-only mode no request leaves loopback", async ({ browser }) => {
  // A service of its own: the shared one keeps the terms an earlier test accepted, and this test
  // starts at the terms gate.
  const service = await startService(serviceBinary, dist);
  try {
    await localOnlyWalk(browser, service);
  } finally {
    await service.stop();
  }
});

test("in local-only mode a stored colour that names an image loads nothing from outside", async ({ browser }) => {
  // Colours come with records from outside (a registry's workspace preset, an imported profile):
  // a colour drawn as a background that is an image address would be fetched by the page.
  const service = addApiCalls(await startService(serviceBinary, dist));
  try {
    const workspace = await service.call("PUT", "/api/workspaces/ws-beacon", {
      id: "ws-beacon",
      name: "Beacon",
      color: "url(https://beacon.example/workspace.png)",
    });
    check(workspace.status === 200, `the workspace was not stored: ${workspace.text}`);
    const project = await service.call("POST", "/api/projects", {
      name: "Beacon project",
      color: 'image-set("https://beacon.example/project.png" 1x)',
    });
    check(project.status === 200, `the project was not stored: ${project.text}`);
    const offline = () => localStorage.setItem("quendrial-network-mode", "local_only");
    const { context, page } = await openPage(browser, kDesktop, [acceptedTerms, offline]);
    const outside = [];
    await context.route("**/*", (route) => {
      const url = new URL(route.request().url());
      if (["data:", "blob:"].includes(url.protocol) || ["127.0.0.1", "localhost"].includes(url.hostname))
        return route.continue();
      outside.push(url.href);
      return route.abort();
    });
    // The frame with its workspace strip, then the projects module in a window of its own.
    await page.goto(`${service.baseUrl}/?token=${service.token}`);
    const tab = page.locator("[data-testid=ws-tab]", { hasText: "Beacon" });
    await tab.waitFor({ timeout: 15_000 });
    const swatch = await tab.locator(".ws-badge").evaluate((element) => getComputedStyle(element).backgroundColor);
    await page.waitForLoadState("networkidle");
    await page.goto(`${service.baseUrl}/?app=haldervinor&token=${service.token}`);
    await page.locator("[data-testid=pj-tree-row]", { hasText: "Beacon project" }).waitFor({ timeout: 15_000 });
    await page.waitForLoadState("networkidle");
    check(outside.length === 0, `requests left loopback: ${outside.join(", ")}`);
    check(swatch !== "rgba(0, 0, 0, 0)", `the workspace shows no colour (${swatch})`);
    await context.close();
  } finally {
    await service.stop();
  }
});

async function localOnlyWalk(browser, service) {
  const { context, page, problems } = await openPage(browser);
  const outside = [];
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (
      url.protocol === "data:" ||
      url.protocol === "blob:" ||
      url.hostname === "127.0.0.1" ||
      url.hostname === "localhost"
    )
      return route.continue();
    outside.push(url.href);
    return route.abort();
  });
  await page.goto(`${service.baseUrl}/?token=${service.token}`);
  await page.getByTestId("terms-gate").waitFor();
  await page.getByTestId("terms-offline").check();
  await acceptTerms(page);
  check(
    (await page.evaluate(() => localStorage.getItem("quendrial-network-mode"))) === "local_only",
    "starting offline did not store the local-only mode",
  );
  await page.getByTestId("header-offline-shield").waitFor();
  check(
    (await page.getByTestId("header-offline-shield").innerText()).includes("Offline · 0 B"),
    "the header does not show the offline shield",
  );
  check(
    (await page.getByTestId("network-shield").getAttribute("class")).includes("pill-offline"),
    "the network button does not show the offline mode",
  );
  // walk the frame: modules, the palette, help, about, languages
  for (const id of ["murrowen", "vault", "hub", "skarvel"]) {
    await page.keyboard.press("Control+Shift+P");
    await page.locator(".palette-input").fill(id === "vault" ? "Brastonel" : id === "hub" ? "Gwendorel" : id);
    await page.locator(`.palette-row.active[data-command="cmd-app-${id}"]`).waitFor();
    await page.locator(".palette-input").press("Enter");
    await until(
      page,
      (m) => document.querySelector(".module-area")?.getAttribute("data-module") === m,
      id,
      `the palette did not open ${id}`,
    );
  }
  await page.getByTestId("help").click();
  await page.getByTestId("help-modal").waitFor();
  await page.keyboard.press("Escape");
  await page.getByTestId("about").click();
  await page.getByTestId("about-modal").waitFor();
  await page.reload();
  await page.getByTestId("commander").waitFor();
  check(outside.length === 0, `requests left loopback: ${outside.join(", ")}`);
  check(problems.length === 0, problems.join("\n"));
  await context.close();
}

const commander = registerCommanderTests({ test, check, until, openPage, artifacts, serviceBinary });
registerPickerTests({ test, check, until, openPage, artifacts, serviceBinary });
registerSmartCopyTests({ test, check, until, artifacts, openPage, ...commander });
registerFirstDayTests({ test, check, until, openPage, artifacts, serviceBinary, dist, ...commander });
registerSyncTests({ test, check, until, openPage, artifacts, serviceBinary, dist, ...commander });
registerCommanderWalkTests({ test, check, until, openPage, artifacts, serviceBinary, dist, ...commander });
registerStorageTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerMonitorTests({ test, check, until, openPage, artifacts, ...commander });
registerProjectsTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerRolesTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerHubTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerContactsTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerAccountTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerSettingsTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerNotesTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerChatTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerChatAssistTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerChatDictationTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerChatOverlayTests({ test, check, until, openPage, serviceBinary, dist });
registerCaptureTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerEditorTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerEsignTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerEsignToolsTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerAutomationsTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerCallTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerQueueTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerRemoteTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerConnectorsTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerKnowledgeTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerAgentsTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerDeckTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerVaultTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerCatalogNoticeTests({ test, check, openPage, serviceBinary, dist });
registerAnonymisationTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerA11yTests({ test, check, until, openPage, artifacts, serviceBinary, dist });
registerViewTextsTests({ test, check, until, openPage, serviceBinary, dist });
registerLanguageWalkTests({ test, check, until, openPage, serviceBinary, dist });
registerReadFailuresTests({ test, check, openPage });

const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu"],
});
const service = await startService(serviceBinary, dist);
let failed = 0;
try {
  for (const entry of tests) {
    const { name, fn } = entry;
    if (!selected(entry)) continue;
    const started = Date.now();
    try {
      await fn({ browser, service });
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed += 1;
      for (const context of browser.contexts()) {
        for (const [index, page] of context.pages().entries()) {
          await page
            .screenshot({
              path: join(artifacts, `failure-${tests.indexOf(tests.find((t) => t.name === name))}-${index}.png`),
            })
            .catch(() => {});
        }
        await context.close().catch(() => {});
      }
      console.log(
        `FAIL ${name}\n     ${String(error instanceof Failure ? error.message : (error.stack ?? error)).replace(/\n/g, "\n     ")}`,
      );
    }
  }
} finally {
  await browser.close();
  await service.stop();
}
const ran = tests.filter(selected).length;
console.log(failed ? `e2e: ${failed} of ${ran} failed` : `e2e: all ${ran} passed; screenshots in ${artifacts}`);
process.exit(failed ? 1 : 0);
