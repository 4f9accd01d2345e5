// The control deck, the marketplace, the web module and the language studio against the real
// service. The test runs an HTTPS server of its own on loopback (a CA made here with openssl):
// it serves the registry index the service's proxy reads in the self-hosted network mode, a web
// app that greets its host, and a page that refuses framing. The service trusts the CA and lets
// its page probe reach that one origin through its test options. Run with `--only deck`.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, poll, setLook, startService } from "./service.mjs";

function makeCertificates(dir) {
  const run = (...args) => execFileSync("openssl", args, { cwd: dir, stdio: "pipe" });
  run(
    "req",
    "-x509",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-keyout",
    "ca.key",
    "-out",
    "ca.pem",
    "-days",
    "2",
    "-subj",
    "/CN=Deck Test CA",
    "-addext",
    "basicConstraints=critical,CA:TRUE",
    "-addext",
    "keyUsage=critical,keyCertSign,cRLSign",
  );
  run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1");
  writeFileSync(join(dir, "ext.cnf"), "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
  run(
    "x509",
    "-req",
    "-in",
    "server.csr",
    "-CA",
    "ca.pem",
    "-CAkey",
    "ca.key",
    "-CAcreateserial",
    "-out",
    "server.pem",
    "-days",
    "2",
    "-extfile",
    "ext.cnf",
  );
  return {
    ca: join(dir, "ca.pem"),
    key: readFileSync(join(dir, "server.key")),
    cert: readFileSync(join(dir, "server.pem")),
  };
}

const kAppPage = `<!doctype html><html><body style="font-family:sans-serif;background:#e0f2fe">
<h1>Loop Board</h1><p id="reply">waiting for the host</p>
<script>
window.addEventListener("message", (event) => {
  if (event.data && event.data.type === "quendrial:host_ready") {
    document.getElementById("reply").textContent = JSON.stringify(event.data);
    document.body.dataset.reply = JSON.stringify(event.data);
  }
});
parent.postMessage({ type: "quendrial:hello" }, "*");
</script></body></html>`;

async function startSites(certs) {
  const heads = [];
  let origin = "";
  const server = createServer({ key: certs.key, cert: certs.cert }, (request, response) => {
    const path = request.url.split("?")[0];
    if (request.method === "HEAD") heads.push(path);
    if (path === "/registry.json") {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(
        JSON.stringify({
          generatedAt: "2026-12-27T20:00:00Z",
          items: [
            {
              id: "loop-board",
              kind: "app",
              name: "Loop Board",
              version: "1.2.0",
              runtimeMode: "web_iframe",
              commerceKind: "none",
              entryUrl: `${origin}/app/`,
              permissions: ["ui:read"],
              descriptionHu: "Webes tábla a teszt registryjéből",
              descriptionEn: "A web board from the test's registry",
              mobileSupported: true,
              webSupported: true,
              firstParty: false,
            },
            {
              id: "loop-team",
              kind: "workspace",
              name: "Loop Team",
              version: "0.3.0",
              runtimeMode: "declarative_json",
              commerceKind: "none",
              permissions: ["workspace:template"],
              descriptionEn: "A workspace preset",
              workspacePreset: {
                installedApps: ["varmello", "skarvel"],
                pinnedWidgets: ["sync-pulse"],
                color: "#0891B2",
              },
            },
          ],
        }),
      );
    } else if (path === "/app/") {
      response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      response.end(request.method === "HEAD" ? undefined : kAppPage);
    } else if (path === "/blocked/") {
      response.writeHead(200, {
        "content-type": "text/html; charset=utf-8",
        "x-frame-options": "DENY",
        "content-security-policy": "frame-ancestors 'none'",
      });
      response.end(request.method === "HEAD" ? undefined : "<h1>no frames</h1>");
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  origin = `https://127.0.0.1:${server.address().port}`;
  return { origin, heads, close: () => new Promise((ok) => server.close(ok)) };
}

/** The words of a paragraph that its lines break inside (a word narrower than the paragraph
 *  drawn on two lines). */
function wordsSplitAcrossLines(paragraph) {
  const node = paragraph.firstChild;
  const words = [];
  for (const match of node.textContent.matchAll(/\S+/g)) {
    const range = document.createRange();
    range.setStart(node, match.index);
    range.setEnd(node, match.index + match[0].length);
    const drawn = [...range.getClientRects()].filter((rect) => rect.width > 0);
    const lines = new Set(drawn.map((rect) => Math.round(rect.top)));
    if (lines.size > 1 && range.getBoundingClientRect().width < paragraph.clientWidth) words.push(match[0]);
  }
  return words;
}

export function registerDeckTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  test(
    "deck: the chat orb of a phone-sized browser: shown and hidden by the window event, docked by a drag, its quick sheet opening a room in the chat view; host events open a channel and complete a sign-in",
    async ({ browser, service: shared }) => {
      const service = addApiCalls(shared);
      await setLook(service, { language: "en", theme: "light" });
      const rooms = [];
      for (const name of ["Orb lobby", "Orb side room"]) {
        const made = await service.call("POST", "/api/talk/channels", { name });
        check(made.status === 200, `creating a room answered ${made.status} ${made.text}`);
        rooms.push(made.json);
      }
      const { context, page, problems } = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms], {
        orb: true,
      });
      await page.addInitScript(() => localStorage.setItem("qv_mobile_orb_hidden", "0"));
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      const orb = page.getByTestId("chat-orb");
      await orb.waitFor();
      check((await orb.getAttribute("data-side")) === "right", "the orb does not start on the right");
      await page.screenshot({ path: join(artifacts, "orb-phone-light.png") });

      // The orb stays under the frame's dialogs: every button of the "More" drawer can be pressed.
      await page.getByTestId("more").click();
      await page.locator(".drawer").waitFor();
      const covered = await page.evaluate(() =>
        [...document.querySelectorAll(".drawer button")]
          .map((button) => ({ button, rect: button.getBoundingClientRect() }))
          .filter(({ rect }) => rect.width > 0 && rect.bottom <= window.innerHeight && rect.top >= 0)
          .filter(({ button, rect }) =>
            [rect.left + 3, rect.left + rect.width / 2, rect.right - 3].some(
              (x) => !button.contains(document.elementFromPoint(x, rect.top + rect.height / 2)),
            ),
          )
          .map(({ button }) => button.textContent.trim()),
      );
      check(covered.length === 0, `the orb covers the drawer's buttons ${covered.join(", ")}`);
      await page.keyboard.press("Escape");
      await page.locator(".drawer").waitFor({ state: "detached" });

      // The chat view's settings hide and show it with the window event.
      await page.evaluate(() =>
        window.dispatchEvent(new CustomEvent("qv-mobile-orb-visibility", { detail: { visible: false } })),
      );
      await orb.waitFor({ state: "detached" });
      await page.evaluate(() =>
        window.dispatchEvent(new CustomEvent("qv-mobile-orb-visibility", { detail: { visible: true } })),
      );
      await orb.waitFor();

      // A drag to the left half docks it there; the release does not open the sheet.
      const box = await page.getByTestId("chat-orb-open").boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(120, 400, { steps: 8 });
      await page.mouse.move(60, 380, { steps: 4 });
      await page.mouse.up();
      await until(
        page,
        () => document.querySelector('[data-testid="chat-orb"]')?.getAttribute("data-side") === "left",
        null,
        "the orb did not dock on the left",
      );
      check((await page.getByTestId("chat-orb-sheet").count()) === 0, "the drag's release opened the sheet");

      // Opening it shows the chat popover as a sheet; its room opens in the chat view.
      await page.getByTestId("chat-orb-open").click();
      await page.getByTestId("chat-orb-sheet").waitFor();
      await page.locator(`[data-testid=talk-popover-pill][data-id="${rooms[1].id}"]`).click();
      await until(
        page,
        (name) => document.querySelector("[data-testid=talk-popover-title]")?.textContent === `#${name}`,
        rooms[1].name,
        "the sheet does not show the chosen room",
      );
      // A reply from the sheet lands in the room as one's own message.
      await page.getByTestId("talk-popover-draft").fill("From the sheet");
      await page.keyboard.press("Enter");
      await until(
        page,
        () =>
          [...document.querySelectorAll("[data-testid=talk-popover-message][data-mine='1']")].some((m) =>
            m.textContent.includes("From the sheet"),
          ),
        null,
        "the reply is not shown as one's own",
      );
      // A file staged through the device chooser goes out as an attachment of the room.
      await page.getByTestId("talk-popover-file").setInputFiles({
        name: "sheet-note.txt",
        mimeType: "text/plain",
        buffer: Buffer.from("attached from the sheet"),
      });
      await page.getByTestId("talk-popover-staged").waitFor();
      await page.getByTestId("talk-popover-send").click();
      await until(
        page,
        () =>
          [...document.querySelectorAll("[data-testid=talk-popover-attachment]")].some((a) =>
            a.textContent.includes("sheet-note.txt"),
          ),
        null,
        "the staged file was not sent as an attachment",
      );
      await page.screenshot({ path: join(artifacts, "orb-sheet-phone-light.png") });
      await page.getByTestId("talk-popover-open").click();
      await page.getByTestId("chat-orb-sheet").waitFor({ state: "detached" });
      await until(
        page,
        (id) => document.querySelector(".chat-room-active")?.getAttribute("data-id") === id,
        rooms[1].id,
        "the chat view does not show the room the sheet opened",
      );

      // A mobile host asks for another channel, then hands over a sign-in callback.
      await page.getByTestId("chat-orb-capture").click();
      await page.locator('[data-module="omberlayne"]').waitFor();
      await page.evaluate(
        (id) => window.dispatchEvent(new CustomEvent("quendrial:open-talk-channel", { detail: { channelId: id } })),
        rooms[0].id,
      );
      await until(
        page,
        (id) => document.querySelector(".chat-room-active")?.getAttribute("data-id") === id,
        rooms[0].id,
        "the host's channel is not the one shown",
      );
      const completion = page.waitForRequest((request) =>
        request.url().includes("/api/auth/quendrial/complete-callback"),
      );
      await page.evaluate(() =>
        window.dispatchEvent(
          new CustomEvent("quendrial:auth-callback", {
            detail: { url: "http://127.0.0.1:9/callback?code=abc&state=xyz" },
          }),
        ),
      );
      const sent = await completion;
      check(
        JSON.parse(sent.postData() ?? "{}").callback_url === "http://127.0.0.1:9/callback?code=abc&state=xyz",
        `the callback went as ${sent.postData()}`,
      );

      // The dark theme, and the orb closed by its own button stays closed after a reload.
      await page.getByTestId("theme-toggle").click();
      await until(page, () => document.documentElement.dataset.theme === "dark", null, "the theme did not change");
      await page.screenshot({ path: join(artifacts, "orb-phone-dark.png") });
      await page.getByTestId("chat-orb-close").click();
      await orb.waitFor({ state: "detached" });
      check(
        (await page.evaluate(() => localStorage.getItem("qv_mobile_orb_hidden"))) === "1",
        "closing the orb was not stored",
      );
      await page.getByTestId("theme-toggle").click();
      const unexpected = problems.filter(
        (line) => !line.includes("complete-callback") && !line.includes("status of 4"),
      );
      check(unexpected.length === 0, unexpected.join("\n"));
      await context.close();
    },
    { group: "deck" },
  );

  test(
    "deck: the marketplace cards keep their buttons inside the card in Hungarian at desktop width",
    async ({ browser, service: shared }) => {
      const service = addApiCalls(shared);
      await setLook(service, { language: "hu", theme: "light" });
      const { context, page, problems } = await openPage(browser, { width: 1280, height: 800 }, [acceptedTerms]);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("deck-button").click();
      await page.getByTestId("control-deck").getByRole("tab", { name: "Marketplace Lego" }).click();
      await page.getByTestId("deck-market-card").first().waitFor();
      const outside = await page.evaluate(() =>
        [...document.querySelectorAll("[data-testid=deck-market-card]")].flatMap((card) => {
          const box = card.getBoundingClientRect();
          return [...card.querySelectorAll(".store-actions button")]
            .filter((button) => {
              const edge = button.getBoundingClientRect();
              return edge.left < box.left || edge.right > box.right || button.scrollWidth > button.clientWidth;
            })
            .map((button) => `${card.dataset.id}: ${button.textContent}`);
        }),
      );
      await page.screenshot({ path: join(artifacts, "deck-marketplace-hu.png") });
      check(outside.length === 0, `buttons run out of their cards: ${outside.join(", ")}`);
      const unexpected = problems.filter((line) => !line.includes("ERR_NAME_NOT_RESOLVED"));
      check(unexpected.length === 0, unexpected.join("\n"));
      await setLook(service, { language: "en" });
      await context.close();
    },
    { group: "deck" },
  );

  test(
    "deck: the header stays in reach above the open deck: its sync pill switches the deck's tab, the logo closes the deck on its own tab, another control closes it and opens its own",
    async ({ browser, service: shared }) => {
      const service = addApiCalls(shared);
      await setLook(service, { language: "en", theme: "light" });
      const { context, page, problems } = await openPage(browser, { width: 1400, height: 900 }, [acceptedTerms]);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      const deck = page.getByTestId("control-deck");
      const selectedTab = () =>
        page.evaluate(
          () =>
            document.querySelector("[data-testid=control-deck] [role=tab][aria-selected=true]")?.dataset.testid ?? null,
        );
      await page.getByTestId("header-storage").click();
      await deck.waitFor();
      check((await selectedTab()) === "deck-tab-storage", `the capsule opened the deck on ${await selectedTab()}`);
      // Asked for another tab while open, the deck switches to it.
      await page.getByTestId("header-cloud").click({ timeout: 5_000 });
      await until(
        page,
        () =>
          document.querySelector("[data-testid=control-deck] [role=tab][aria-selected=true]")?.dataset.testid ===
          "deck-tab-sync",
        null,
        "the sync pill did not switch the open deck to its sync tab",
      );
      await page.getByTestId("header-logo").click({ timeout: 5_000 });
      await until(
        page,
        () =>
          document.querySelector("[data-testid=control-deck] [role=tab][aria-selected=true]")?.dataset.testid ===
          "deck-tab-apps",
        null,
        "the logo did not switch the open deck to its apps tab",
      );
      // Asked for the tab it is open on, the deck closes.
      await page.getByTestId("header-logo").click({ timeout: 5_000 });
      await deck.waitFor({ state: "detached" });
      // Any other control of the header closes the deck and does what it does.
      await page.getByTestId("deck-button").click();
      await deck.waitFor();
      await page.getByTestId("header-version").click({ timeout: 5_000 });
      await deck.waitFor({ state: "detached" });
      await page.getByTestId("settings-updates").waitFor();
      const unexpected = problems.filter((line) => !line.includes("ERR_NAME_NOT_RESOLVED"));
      check(unexpected.length === 0, unexpected.join("\n"));
      await context.close();
    },
    { group: "deck" },
  );

  test(
    "deck: on a phone the marketplace dialog keeps its close button inside the box, and it closes",
    async ({ browser, service: shared }) => {
      const service = addApiCalls(shared);
      await setLook(service, { language: "en", theme: "light" });
      const { context, page, problems } = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms]);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("header-logo").click();
      await page.getByTestId("control-deck").getByRole("tab", { name: "Marketplace" }).click();
      await page.getByTestId("deck-open-store").click();
      const dialog = page.getByTestId("store-modal");
      await page.getByTestId("store-card").first().waitFor();
      const close = dialog.getByRole("button", { name: "Close", exact: true });
      const [box, cross] = [await dialog.boundingBox(), await close.boundingBox()];
      await page.screenshot({ path: join(artifacts, "store-phone.png") });
      check(
        cross.x >= box.x && cross.x + cross.width <= box.x + box.width,
        `the close button lies at ${cross.x}-${cross.x + cross.width}, the box at ${box.x}-${box.x + box.width}`,
      );
      await close.click();
      await dialog.waitFor({ state: "detached" });
      const unexpected = problems.filter((line) => !line.includes("ERR_NAME_NOT_RESOLVED"));
      check(unexpected.length === 0, unexpected.join("\n"));
      await context.close();
    },
    { group: "deck" },
  );

  test(
    "deck: a registry web app installed in the marketplace opens framed and greeted; a page refusing frames gets the blocked pane; a studio locale changes the texts",
    async ({ browser }) => {
      const dir = mkdtempSync(join(tmpdir(), "quendrial-deck-e2e-"));
      const certs = makeCertificates(dir);
      const sites = await startSites(certs);
      const service = addApiCalls(
        await startService(serviceBinary, dist, {
          args: ["--test-root-ca", certs.ca, "--probe-private-origin", sites.origin],
        }),
      );
      try {
        const mode = await service.call("PUT", "/api/network/sovereignty", {
          mode: "custom_self_hosted",
          registry_url: `${sites.origin}/registry.json`,
        });
        check(mode.status === 200, `the self-hosted mode was refused: ${mode.text}`);
        const proxied = await service.call("GET", "/api/network/proxy/registry");
        check(proxied.json?.items?.length === 2, `the registry proxy answered ${proxied.status} ${proxied.text}`);
        await setLook(service, { language: "en", theme: "light" });

        const context = await browser.newContext({ viewport: { width: 1320, height: 840 }, ignoreHTTPSErrors: true });
        const page = await context.newPage();
        const problems = [];
        page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
        page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
        await page.addInitScript(acceptedTerms);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("frame").waitFor();
        await until(page, () => document.documentElement.lang === "en-US", null, "the page is not in English");

        // The marketplace tab: the live registry through the service, the item installed.
        await page.getByTestId("deck-button").click();
        await page.getByTestId("control-deck").waitFor();
        await page.getByTestId("deck-tab-marketplace").click();
        await until(
          page,
          () => document.querySelector('[data-testid="deck-registry-status"]')?.textContent === "Registry: Live",
          null,
          "the registry is not live through the service's proxy",
        );
        const card = page.locator('[data-testid="deck-registry-card"][data-id="loop-board"]');
        await card.waitFor();
        // The cards carry the marketplace's card styles although its dialog was never opened.
        check(
          await card.evaluate((element) => getComputedStyle(element).borderTopStyle === "solid"),
          "the deck's marketplace cards are drawn without their styles",
        );
        await card.getByTestId("deck-registry-install").click();
        await until(
          page,
          () =>
            document.querySelector(
              '[data-testid="deck-registry-card"][data-id="loop-board"] [data-testid="deck-registry-install"]',
            )?.textContent === "✓ Installed",
          null,
          "the registry app did not install",
        );
        // The button shows the install at once; the workspace is saved right after.
        let saved;
        await poll(async () => {
          saved = (await service.call("GET", "/api/workspaces")).json.find((w) => w.id === "default");
          return saved?.installed_apps?.includes("loop-board");
        }, "the workspace lacks the app").catch(() =>
          check(false, `the workspace lacks the app: ${JSON.stringify(saved)}`),
        );

        // The apps tab lists it among the web apps; opening it frames it after the probe.
        await page.getByTestId("deck-tab-apps").click();
        await page.locator('[data-testid="deck-web-row"][data-id="mkt-loop-board"] .deck-web-open').click();
        await page.getByTestId("control-deck").waitFor({ state: "detached" });
        await page.getByTestId("skarvel-view").waitFor();
        await until(
          page,
          () => document.querySelector('[data-testid="skarvel-tab"]')?.dataset.status === "ready",
          null,
          "the web app's tab did not become ready",
        );
        check(sites.heads.includes("/app/"), `the service did not probe the app: ${JSON.stringify(sites.heads)}`);
        const framed = page.frames().find((f) => f.url().startsWith(`${sites.origin}/app/`));
        check(framed, "the app is not framed");
        await framed.waitForFunction(() => Boolean(document.body.dataset.reply), null, { timeout: 30_000 });
        const reply = JSON.parse(await framed.evaluate(() => document.body.dataset.reply));
        check(
          reply.type === "quendrial:host_ready" && reply.lang === "en" && reply.permissions?.[0] === "ui:read",
          `the greeting's answer: ${JSON.stringify(reply)}`,
        );
        check((await page.getByTestId("skarvel-lock").textContent()).includes("HTTPS"), "the lock badge is not HTTPS");
        await page.screenshot({ path: join(artifacts, "skarvel-framed-light.png") });

        // A page whose headers refuse framing gets the blocked pane, never a frame.
        await page.getByTestId("skarvel-omnibox").fill(`${sites.origin}/blocked/`);
        await page.getByTestId("skarvel-omnibox").press("Enter");
        await page.getByTestId("skarvel-blocked").waitFor();
        check(
          (await page.getByTestId("skarvel-blocked").textContent()).includes("This site restricts embedded iframes"),
          "the blocked pane's title",
        );
        check(sites.heads.includes("/blocked/"), "the service did not probe the refusing page");
        check(!page.frames().some((f) => f.url().includes("/blocked/")), "the refusing page was framed anyway");
        await page.screenshot({ path: join(artifacts, "skarvel-blocked-light.png") });
        // On a phone its text wraps between words.
        await page.setViewportSize({ width: 390, height: 844 });
        const reason = page.locator("[data-testid=skarvel-blocked]:not([hidden]) p").first();
        await reason.waitFor();
        // The pane settles into the narrow window over a few frames: read its layout frame by
        // frame until the words stay whole, against a deadline, rather than only the first frame.
        let split = await reason.evaluate(wordsSplitAcrossLines);
        for (const deadline = Date.now() + 10_000; split.length > 0 && Date.now() < deadline;) {
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
          split = await reason.evaluate(wordsSplitAcrossLines);
        }
        await page.screenshot({ path: join(artifacts, "skarvel-blocked-phone.png") });
        check(split.length === 0, `the blocked pane breaks words across lines: ${split.join(", ")}`);
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.getByTestId("header-search").waitFor();

        // The pin form keeps a web app of the user's own.
        await page.getByTestId("deck-button").click();
        await page.getByTestId("deck-pin-open").click();
        await page.getByTestId("deck-pin-name").fill("Pinned board");
        await page.getByTestId("deck-pin-url").fill(`127.0.0.1:${new URL(sites.origin).port}/app/?pinned=1`);
        await page.getByTestId("deck-pin-save").click();
        await page.locator('[data-testid="deck-web-row"]', { hasText: "Pinned board" }).waitFor();
        const pinned = await page.evaluate(() => JSON.parse(localStorage.getItem("quendrial-custom-web-apps-v1")));
        check(pinned?.[0]?.url === `${sites.origin}/app/?pinned=1`, `the pinned list: ${JSON.stringify(pinned)}`);

        // Screenshots of every panel in both themes.
        for (const theme of ["light", "dark"]) {
          if (theme === "dark") {
            await page.keyboard.press("Escape");
            await page.getByTestId("theme-toggle").click();
            await until(
              page,
              () => document.documentElement.dataset.theme === "dark",
              null,
              "the dark theme did not apply",
            );
            await page.getByTestId("deck-button").click();
          }
          for (const tab of ["apps", "sync", "storage", "marketplace"]) {
            await page.getByTestId(`deck-tab-${tab}`).click();
            await page.waitForFunction(
              (id) =>
                document.querySelector(`[data-testid="deck-tab-${id}"]`)?.getAttribute("aria-selected") === "true",
              tab,
            );
            await page.screenshot({ path: join(artifacts, `deck-${tab}-${theme}.png`) });
          }
          await page.getByTestId("deck-open-store").click();
          await page.getByTestId("store-modal").waitFor();
          await page.locator('[data-testid="store-registry-card"][data-id="loop-board"]').waitFor();
          await page.screenshot({ path: join(artifacts, `store-${theme}.png`) });
          await page.keyboard.press("Escape");
          await page.getByTestId("store-modal").waitFor({ state: "detached" });
          if (theme === "dark") {
            await page.getByTestId("skarvel-blocked").waitFor();
            await page.screenshot({ path: join(artifacts, "skarvel-blocked-dark.png") });
          }
        }

        // A template from the full marketplace becomes the active workspace.
        await page.getByTestId("deck-button").click();
        await page.getByTestId("deck-tab-marketplace").click();
        await page.getByTestId("deck-open-store").click();
        await page
          .locator('[data-testid="store-card"][data-id="ws-tpl-ai-research"] [data-testid="store-template"]')
          .click();
        await until(
          page,
          () => document.querySelector('[data-testid="store-message"]')?.textContent?.includes("AI Research Lab"),
          null,
          "the template install was not reported",
        );
        const workspaces = (await service.call("GET", "/api/workspaces")).json;
        const made = workspaces.find((w) => w.id.startsWith("ws-tpl-ai-research-"));
        check(
          made?.data_sources?.[0]?.protection?.prevent_raw_export === true &&
            made?.members?.[0]?.role === "restricted_app",
          `the template workspace: ${JSON.stringify(made)}`,
        );
        await page.keyboard.press("Escape");

        // The workspace card editor: a member and a protected data source saved on the card.
        await page.getByTestId("deck-button").click();
        await page.locator(".deck-foot button", { hasText: "All settings" }).click();
        await page.getByTestId("settings-tab-workspaces").click();
        await page.getByTestId("settings-ws-edit-default").click();
        await page.getByTestId("ws-edit-description").fill("  Home base  ");
        await page.getByTestId("ws-member-label").fill("Guest designer");
        await page.getByTestId("ws-member-email").fill("guest@example.org");
        await page.getByTestId("ws-member-add").click();
        await page.getByTestId("ws-source-name").fill("Brand KB");
        await page.getByTestId("ws-source-add").click();
        await page.screenshot({ path: join(artifacts, "settings-ws-editor.png") });
        await page.getByTestId("ws-edit-save").click();
        await page.getByTestId("settings-ws-editor").waitFor({ state: "detached" });
        let edited = null;
        for (let i = 0; i < 100 && !edited?.members?.length; i += 1) {
          edited = (await service.call("GET", "/api/workspaces")).json.find((w) => w.id === "default");
          if (!edited?.members?.length) await page.waitForTimeout(100);
        }
        check(
          edited?.description === "Home base" &&
            edited.members[0]?.role === "restricted_app" &&
            edited.members[0]?.allowed_apps?.join(",") === "wendolary,haldervinor" &&
            edited.data_sources?.[0]?.uri_or_dsn === "vault://learning_db" &&
            edited.data_sources[0].protection?.audit_reads === true,
          `the edited workspace: ${JSON.stringify(edited)}`,
        );
        await page.getByTestId("settings-tab-profile").click();
        await page.getByTestId("settings-drive-rules").waitFor();
        await page.keyboard.press("Escape");

        // The language studio: a new locale seeded from English, one core text changed, saved:
        // the header shows it at once.
        await page.getByTestId("deck-button").click();
        await page.getByTestId("deck-tab-apps").click();
        await page.locator(".deck-foot button", { hasText: "All settings" }).click();
        await page.getByTestId("settings-tab-i18n").click();
        await page.getByTestId("language-studio").waitFor();
        await page.getByTestId("studio-add").click();
        await page.getByTestId("studio-add-code").fill(" XQ! ");
        await page.getByTestId("studio-add-name").fill("Test Locale");
        await page.getByTestId("studio-add-seed").selectOption("en");
        await page.getByTestId("studio-add-create").click();
        await until(
          page,
          () => document.querySelector('[data-testid="studio-banner"]')?.textContent?.includes("(xq)"),
          null,
          "the new language was not created",
        );
        check(
          (await page.evaluate(() => document.documentElement.lang)).toLowerCase().startsWith("xq"),
          "the page did not switch to xq",
        );
        await page.getByTestId("studio-search").fill("topbar.search_short");
        const row = page.locator('[data-testid="studio-row"][data-id="topbar.search_short"]');
        await row.waitFor();
        await row.getByTestId("studio-input").fill("Zoek-XQ");
        await page.getByTestId("studio-save").click();
        await until(
          page,
          () => document.querySelector('[data-testid="studio-banner"]')?.textContent?.startsWith("Saved ("),
          null,
          "the studio did not save",
        );
        await until(
          page,
          () => document.querySelector(".header-search-label")?.textContent === "Zoek-XQ",
          null,
          "the custom locale's text is not in the header",
        );
        const stored = (await service.call("GET", "/api/i18n/locales")).json;
        check(
          stored.find((l) => l.code === "xq")?.strings?.["topbar.search_short"] === "Zoek-XQ",
          `the stored locale: ${JSON.stringify(stored).slice(0, 300)}`,
        );
        await page.screenshot({ path: join(artifacts, "studio-dark.png") });
        await page.keyboard.press("Escape");
        await page.getByTestId("theme-toggle").click();
        await page.getByTestId("deck-button").click();
        await page.locator(".deck-foot button").nth(2).click();
        await page.getByTestId("settings-tab-i18n").click();
        await page.getByTestId("language-studio").waitFor();
        await page.screenshot({ path: join(artifacts, "studio-light.png") });

        // The phone layout: the deck is a bottom sheet with the workspace strip first.
        await page.keyboard.press("Escape");
        await page.setViewportSize({ width: 390, height: 844 });
        await page.getByTestId("deck-button").click();
        await page.locator(".deck-sheet").waitFor();
        await page.screenshot({ path: join(artifacts, "deck-phone-light.png") });
        await page.keyboard.press("Escape");
        await page.getByTestId("control-deck").waitFor({ state: "detached" });

        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
        await sites.close();
        rmSync(dir, { recursive: true, force: true });
      }
    },
    { group: "deck" },
  );
}
