// The connectors view against its own service and a fake Telegram Bot API on loopback: a
// Telegram channel made from the provider form, a draft written, approved and sent (the fake
// receives sendMessage with its text), the bot's answer pulled by the inbox's sync button and
// shown there beside a message from a second chat; the chat filter shows one chat's messages and
// makes it the reply target; the channel list switches between grid and list. The channel list
// (both layouts) and the inbox are photographed in both themes. A webhook whose receiver is down
// is tested from its card, which then says why. Run with `--only connectors`.
import { createServer } from "node:http";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

// A webhook receiver that is down: every request gets 503 with a reason of its own.
function startDownReceiver() {
  const server = createServer((request, response) => {
    response.writeHead(503, "Down for maintenance", { "content-length": "0" });
    response.end();
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}/hook`, close: () => server.close() }),
    ),
  );
}

// getMe, getUpdates from the asked offset, and sendMessage, which queues the person's answer.
function startFakeBotApi() {
  const sent = [];
  // A private chat that wrote before the bot was linked here.
  const updates = [
    {
      update_id: 1,
      message: {
        message_id: 400,
        date: 1700000000,
        chat: { id: 900, type: "private", first_name: "Bob" },
        from: { id: 9, first_name: "Bob" },
        text: "Hello from Bob",
      },
    },
  ];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const url = new URL(request.url, "http://x");
      const reply = (value) => {
        response.writeHead(200, { "content-type": "application/json" });
        response.end(JSON.stringify(value));
      };
      if (!url.pathname.startsWith("/bot123:ABC/")) return reply({ ok: false, description: "Unauthorized" });
      if (url.pathname.endsWith("/getMe")) {
        return reply({ ok: true, result: { id: 42, first_name: "Ops Bot", username: "opsbot" } });
      }
      if (url.pathname.endsWith("/sendMessage")) {
        const message = JSON.parse(body || "{}");
        sent.push(message);
        updates.push({
          update_id: updates.length + 1,
          message: {
            message_id: 500 + updates.length,
            date: 1700000000,
            chat: { id: -100, type: "group", title: "Ops" },
            from: { id: 7, first_name: "Ann", username: "ann" },
            text: "On it, deploying now",
          },
        });
        return reply({ ok: true, result: { message_id: 77, chat: { id: -100, title: "Ops" } } });
      }
      const offset = Number(url.searchParams.get("offset") ?? 0);
      return reply({ ok: true, result: updates.filter((update) => update.update_id >= offset) });
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}`, sent, close: () => server.close() }),
    ),
  );
}

export function registerConnectorsTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "connectors";

  test(
    "connectors: a Telegram channel from the form, a draft approved and sent, the answer synced into the inbox",
    async ({ browser }) => {
      const bot = await startFakeBotApi();
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=draevolinth&token=${service.token}`);
        await page.getByTestId("connectors-view").waitFor({ timeout: 15_000 });

        await page.getByTestId("cn-provider-telegram").click();
        await page.getByTestId("cn-form-name").fill("Ops Bot");
        // The own Bot API server sits behind the advanced settings of the Telegram form.
        await page.getByTestId("cn-form-advanced").click();
        await page.getByTestId("cn-form-endpoint").fill(bot.url);
        await page.getByTestId("cn-form-default_chat_id").fill("-100");
        await page.getByTestId("cn-form-secret").fill("123:ABC");
        await page.getByTestId("cn-form-probe").click();
        await until(
          page,
          () =>
            document
              .querySelector("[data-testid=cn-form-probe-result]")
              ?.textContent?.startsWith("Bot verified: Ops Bot (@opsbot)"),
          null,
          "the probe did not verify the bot",
        );
        await page.getByTestId("cn-form-save").click();
        await page.locator("[data-testid=cn-channel][data-name='Ops Bot']").waitFor();
        // Grid cards by default; the switch turns them into list rows and back.
        check(
          (await page.getByTestId("cn-channels").getAttribute("data-layout")) === "grid",
          "the channels are not shown as a grid",
        );
        await page.getByTestId("cn-live").waitFor();
        check((await page.getByTestId("cn-token-missing").count()) === 0, "a stored token is called missing");
        await page.getByTestId("cn-layout-list").click();
        await page.locator("[data-testid=cn-channels][data-layout=list] [data-testid=cn-channel]").waitFor();
        check((await page.getByTestId("cn-live").count()) === 0, "a list row shows the live-polling badge");
        check(
          (await page.getByTestId("cn-layout-list").getAttribute("aria-pressed")) === "true",
          "the list switch is not pressed",
        );
        await page.getByTestId("cn-layout-grid").click();
        await page.locator("[data-testid=cn-channels][data-layout=grid] [data-testid=cn-channel]").waitFor();
        const stored = (await service.call("GET", "/api/connect/channels")).json;
        check(stored.length === 1 && stored[0].has_secret, `the channel was stored as ${JSON.stringify(stored)}`);
        check(!JSON.stringify(stored).includes("123:ABC"), "the bot token came back from the service");

        await page.getByTestId("cn-open").click();
        await page.getByTestId("cn-body").fill("Deploy at 5");
        await page.getByTestId("cn-save-draft").click();
        await page.locator("[data-testid=cn-message][data-status=draft]").waitFor();
        check(bot.sent.length === 0, "a draft was sent");
        await page.getByTestId("cn-approve").click();
        await page.locator("[data-testid=cn-message][data-status=sent]").waitFor();
        check(bot.sent.length === 1, `the bot received ${bot.sent.length} messages`);
        check(
          bot.sent[0]?.text === "Deploy at 5" && bot.sent[0]?.chat_id === "-100",
          `sendMessage got ${JSON.stringify(bot.sent[0])}`,
        );

        await page.getByTestId("cn-inbox-sync").click();
        const inbound = page.locator("[data-testid=cn-message][data-direction=inbound]");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=cn-message][data-direction=inbound]").length === 2,
          null,
          "the two inbound messages did not arrive",
        );
        const answers = await inbound.locator("[data-testid=cn-message-body]").allTextContents();
        check(
          answers.includes("On it, deploying now") && answers.includes("Hello from Bob"),
          `the inbox shows ${JSON.stringify(answers)}`,
        );

        // The chat filter: one chat's messages, and that chat becomes the reply target.
        const filter = page.getByTestId("cn-chat-filter");
        const labels = await filter.locator("option").allTextContents();
        check(
          labels.includes("All Telegram chats") && labels.includes("Bob (private · 900)"),
          `the chat filter offers ${JSON.stringify(labels)}`,
        );
        await filter.selectOption("900");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=cn-message]").length === 1,
          null,
          "the filter did not narrow the inbox to one chat",
        );
        const only = await page.locator("[data-testid=cn-message] [data-testid=cn-message-body]").textContent();
        check(only === "Hello from Bob", `the filtered inbox shows "${only}"`);
        check((await page.getByTestId("cn-target").inputValue()) === "900", "the filtered chat is not the target");
        await filter.selectOption("all");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=cn-message]").length === 3,
          null,
          "choosing all chats did not bring every message back",
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openPage(browser, kDesktop, [acceptedTerms]);
          await shot.page.goto(`${service.baseUrl}/?app=draevolinth&token=${service.token}`);
          await shot.page.getByTestId("connectors-view").waitFor({ timeout: 15_000 });
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.locator("[data-testid=cn-channel]").first().waitFor();
          await shot.page.screenshot({ path: join(artifacts, `connectors-channels-${theme}.png`) });
          await shot.page.getByTestId("cn-layout-list").click();
          await shot.page.locator("[data-testid=cn-channels][data-layout=list]").waitFor();
          await shot.page.screenshot({ path: join(artifacts, `connectors-channels-list-${theme}.png`) });
          await shot.page.getByTestId("cn-open").click();
          await shot.page.locator("[data-testid=cn-message][data-direction=inbound]").first().waitFor();
          await shot.page.screenshot({ path: join(artifacts, `connectors-inbox-${theme}.png`) });
          await shot.context.close();
        }

        const receiver = await startDownReceiver();
        try {
          const made = await service.call("POST", "/api/connect/channels", {
            name: "Hook",
            provider: "webhook",
            auth_mode: "none",
            endpoint_url: receiver.url,
          });
          check(made.status === 200, `the webhook channel was not saved: ${made.status}`);
          const hook = await openPage(browser, kDesktop, [acceptedTerms]);
          await hook.page.goto(`${service.baseUrl}/?app=draevolinth&token=${service.token}`);
          const card = hook.page.locator("[data-testid=cn-channel][data-name='Hook']");
          await card.getByTestId("cn-test").click();
          await card.getByTestId("cn-test-detail").waitFor();
          const detail = await card.getByTestId("cn-test-detail").textContent();
          check(
            detail === "Endpoint HTTP 503 error (Down for maintenance).",
            `the card of a failed test says "${detail}"`,
          );
          await hook.context.close();

          // On a phone, a list row's long address wraps inside its own box instead of running
          // under the row's buttons.
          const long = await service.call("POST", "/api/connect/channels", {
            name: "Slack hook",
            provider: "webhook",
            auth_mode: "none",
            endpoint_url: "https://hooks.example.com/services/T0000000/B0000000/XXXXXXXXXXXXXXXXXXXXXXXX",
          });
          check(long.status === 200, `the long webhook channel was not saved: ${long.status}`);
          const phone = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms]);
          await phone.page.goto(`${service.baseUrl}/?app=draevolinth&token=${service.token}`);
          await phone.page.getByTestId("cn-layout-list").click();
          const row = phone.page.locator("[data-testid=cn-channel][data-name='Slack hook']");
          await row.getByTestId("cn-endpoint").waitFor();
          const spill = await row
            .getByTestId("cn-endpoint")
            .evaluate((element) => element.scrollWidth - element.clientWidth);
          check(spill <= 1, `the row's address runs ${spill} px past its box, under the buttons`);
          await phone.page.screenshot({ path: join(artifacts, "connectors-channels-list-phone.png") });
          await phone.context.close();
        } finally {
          receiver.close();
        }
      } finally {
        await service.stop();
        bot.close();
      }
    },
    { group },
  );

  test(
    "connectors: a draft sent in one window and then edited in another, which still lists it as a draft, is not a draft again",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const made = await service.call("POST", "/api/connect/channels", {
          name: "Desk",
          provider: "rest_api",
          auth_mode: "none",
        });
        check(made.status === 200, `the channel was not saved: ${made.status}`);
        const id = made.json.channel.id;
        const draft = await service.call("POST", `/api/connect/channels/${id}/messages`, {
          direction: "draft",
          sender_kind: "human",
          sender_label: "Operator",
          subject: "",
          body: "first words",
          status: "draft",
        });
        check(draft.status === 200, `the draft was not saved: ${draft.status}`);
        const windows = [];
        for (let n = 0; n < 2; n += 1) {
          const opened = await openPage(browser, kDesktop, [acceptedTerms]);
          await opened.page.goto(`${service.baseUrl}/?app=draevolinth&token=${service.token}`);
          await opened.page.getByTestId("cn-open").click();
          await opened.page.locator("[data-testid=cn-message][data-status=draft]").waitFor();
          windows.push(opened);
        }
        const [a, b] = windows;
        await a.page.getByTestId("cn-approve").click();
        await a.page.locator("[data-testid=cn-message][data-status=sent]").waitFor();
        // The second window still lists the draft; its edit must not turn the sent message back.
        await b.page.locator("[data-testid=cn-message][data-status=draft]").waitFor();
        await b.page.getByTestId("cn-message-edit").click();
        await b.page.locator("[data-testid=cn-edit-dialog] textarea").fill("second words");
        await b.page.locator("[data-testid=cn-edit-dialog] button.primary").click();
        await b.page.locator("[data-testid=cn-message][data-status=edited]").waitFor();
        const stored = await service.call("GET", `/api/connect/channels/${id}/messages`);
        check(
          stored.json.length === 1 && stored.json[0].status === "edited" && stored.json[0].body === "second words",
          `the message after both windows: ${JSON.stringify(stored.json.map((m) => [m.status, m.body]))}`,
        );
        check((await b.page.getByTestId("cn-approve").count()) === 0, "the sent message can be approved again");
        for (const { context, problems } of windows) {
          check(problems.length === 0, problems.join("\n"));
          await context.close();
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "connectors: a name and a message of one unbroken 10,000-character run stay inside their cards",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const long = "x".repeat(10_000);
        const made = await service.call("POST", "/api/connect/channels", {
          name: long,
          provider: "webhook",
          auth_mode: "none",
          endpoint_url: `https://${long}`,
        });
        check(made.status === 200, `the channel was not saved: ${made.status}`);
        const draft = await service.call("POST", `/api/connect/channels/${made.json.channel.id}/messages`, {
          direction: "draft",
          sender_kind: "human",
          sender_label: "Operator",
          subject: long,
          body: long,
          status: "draft",
        });
        check(draft.status === 200, `the draft was not saved: ${draft.status}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=draevolinth&token=${service.token}`);
        await page.getByTestId("connectors-view").waitFor({ timeout: 15_000 });
        // Every element of the view ends inside the window, and no card's text runs out of the
        // card under its neighbours.
        const outside = () =>
          page.evaluate(() =>
            [...document.querySelectorAll("[data-testid=connectors-view] *")]
              .filter(
                (element) =>
                  element.getBoundingClientRect().right > window.innerWidth + 1 ||
                  (element.matches("[data-testid=cn-channel], [data-testid=cn-message]") &&
                    element.scrollWidth > element.clientWidth + 1),
              )
              .map((element) => element.dataset.testid || element.tagName.toLowerCase())
              .slice(0, 5),
          );
        for (const layout of ["grid", "list"]) {
          await page.getByTestId(`cn-layout-${layout}`).click();
          await page.locator(`[data-testid=cn-channels][data-layout=${layout}] [data-testid=cn-channel]`).waitFor();
          const spilled = await outside();
          check(spilled.length === 0, `the ${layout} runs out of the window: ${spilled.join(", ")}`);
        }
        await page.getByTestId("cn-open").click();
        await page.getByTestId("cn-message").waitFor();
        const spilled = await outside();
        check(spilled.length === 0, `the inbox runs out of the window: ${spilled.join(", ")}`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
