// Drives Debian's chromium (playwright-core) against a LAN bridge, for lan_bridge_namespace_test:
// the PIN page, a wrong PIN (in Hungarian and in English), the right one, a message sent from an
// English thin client, the thin client's file listing, the chat routes and every spelling of the
// bridge settings tried through the bridge.
// Prints one JSON object.
//
//   node lan_bridge_browser.mjs <web folder> <bridge url> <pin> <wrong pin> <folder>

import { createRequire } from "node:module";

const [webDir, url, pin, wrongPin, folder] = process.argv.slice(2);
const { chromium } = createRequire(`${webDir}/package.json`)("playwright-core");
const result = {};
const browser = await chromium.launch({
  executablePath: process.env.QUENDRIAL_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  // A Hungarian browser: the PIN page answers in the language it asks for.
  const page = await browser.newPage({ locale: "hu-HU" });
  await page.goto(url);
  result.pinPage = (await page.textContent("body")).includes("6 jegyű PIN kódot");

  await page.fill("#pin", wrongPin);
  await page.click("button[type=submit]");
  await page.waitForSelector("#error", { state: "visible", timeout: 20000 });
  result.wrongPinError = await page.textContent("#error");

  // An English browser reads the refusal in English too, not in the service's own words.
  const english = await browser.newPage({ locale: "en-GB" });
  await english.goto(url);
  await english.fill("#pin", wrongPin);
  await english.click("button[type=submit]");
  await english.waitForSelector("#error", { state: "visible", timeout: 20000 });
  result.wrongPinErrorEnglish = await english.textContent("#error");
  // Signed in, it sends a message from the thin client, marked as written in English.
  await english.fill("#pin", pin);
  await Promise.all([english.waitForNavigation({ timeout: 20000 }), english.click("button[type=submit]")]);
  await english.waitForFunction(() => document.getElementById("channel").value !== "", null, { timeout: 20000 });
  await english.fill("#text", "hello from the bridge");
  await english.click("#send");
  result.sentMessage = await english.evaluate(async () => {
    const channel = encodeURIComponent(document.getElementById("channel").value);
    for (const deadline = Date.now() + 20000; Date.now() < deadline; ) {
      const messages = await (await fetch(`/api/talk/channels/${channel}/messages`)).json();
      const sent = messages.find((message) => message.body === "hello from the bridge");
      if (sent) return { sender: sent.sender, lang: sent.lang };
      await new Promise((wake) => requestAnimationFrame(wake));
    }
    return null;
  });
  await english.close();

  await page.fill("#pin", pin);
  await Promise.all([page.waitForNavigation({ timeout: 20000 }), page.click("button[type=submit]")]);
  result.thinClientTitle = await page.title();

  // Opening the tab lists "local:///" first; the folder is opened once that answer is in, so the
  // two listings cannot arrive out of order.
  await page.click("#tab-files");
  await page.waitForFunction(() => document.getElementById("listing").childElementCount > 0, null, {
    timeout: 20000,
  });
  await page.fill("#path", folder);
  await page.click("#open");
  await page.waitForFunction(
    () => document.getElementById("listing").textContent.includes("hello.txt"),
    null,
    { timeout: 20000 },
  );
  result.listing = await page.textContent("#listing");

  const statusOf = (method, target, body) =>
    page.evaluate(
      async ([method, target, body]) => {
        const init = { method, headers: { "Content-Type": "application/json" } };
        if (body !== null) init.body = body;
        return (await fetch(target, init)).status;
      },
      [method, target, body],
    );
  // The chat routes pass the bridge: the rooms are listed and a message is posted to the
  // general room.
  result.chatChannels = await statusOf("GET", "/api/talk/channels", null);
  result.chatSend = await statusOf(
    "POST",
    "/api/talk/channels/chn_general/messages",
    JSON.stringify({ sender: "LAN Web-Kliens", kind: "text", body: "szia", lang: "hu" }),
  );
  // A message stored before the service kept only its own attachment paths may still name any
  // address: the page links only the service's own download path of that attachment.
  const stale = [
    { id: "own_1", name: "own.txt", download_url: "/api/talk/attachments/own_1" },
    { id: "own_2", name: "script.txt", download_url: "javascript:alert(1)" },
    { id: "own_3", name: "away.txt", download_url: "https://attacker.example/x" },
    { id: "own_4", name: "other.txt", download_url: "/api/talk/attachments/someone_else" },
    { id: "own_5", name: "api.txt", download_url: "/api/vfs/list?uri=local:///" },
    { id: "../x", name: "dots.txt", download_url: "/api/talk/attachments/../x" },
  ];
  const messagesRoute = "**/api/talk/channels/*/messages";
  await page.route(messagesRoute, (route) =>
    route.request().method() === "GET"
      ? route.fulfill({
          contentType: "application/json",
          body: JSON.stringify([{ id: "m1", sender: "Régi", body: "links", attachments: stale }]),
        })
      : route.continue(),
  );
  await page.click("#tab-chat");
  await page.click("#reload");
  await page.waitForFunction(() => document.getElementById("messages").textContent.includes("links"), null, {
    timeout: 20000,
  });
  result.attachmentLinks = await page.$$eval("#messages a", (links) =>
    links.map((link) => [link.getAttribute("href"), link.textContent]),
  );
  await page.unroute(messagesRoute);
  result.settings = {};
  for (const [method, target] of [
    ["PUT", "/api/system/lan-bridge"],
    ["GET", "/api/system/lan-bridge"],
    ["PUT", "/api/system/lan%2Dbridge"],
    ["PUT", "/api/%73ystem/lan-bridge"],
    ["PUT", "/api/system/./lan-bridge"],
    ["PUT", "/api/vfs/../system/lan-bridge"],
    ["PUT", "/api/system/lan-bridge/"],
    ["PUT", "/API/System/Lan-Bridge"],
  ]) {
    const body = method === "GET" ? null : '{"enabled":false}';
    result.settings[`${method} ${target}`] = await statusOf(method, target, body);
  }
  result.otherRoute = await statusOf("GET", "/api/vault/status", null);
} catch (error) {
  result.failure = String(error && error.stack ? error.stack : error);
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
