// The chat view against its own service: a room made from the view, a message with a 10 MB
// upload and a 40 MB local file, both downloaded and saved byte for byte; a direct chat that
// opens the same channel every time; the notification preferences in the unread summary; the
// conversation turned into a project with its attachment links; presence and room texts on
// "/ws/signal" between pages; the directory's kind selector shows each kind whole and the
// composer stays on screen, in Hungarian at desktop and phone widths. The view is photographed
// in both themes. Run with `--only chat`.
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };
const kPhone = { width: 390, height: 844 };
const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");

function patterned(size, seed) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 31 + seed) % 251;
  return bytes;
}

export function registerChatTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "chat";

  async function openView(browser, service, viewport = kDesktop) {
    const opened = await openPage(browser, viewport, [acceptedTerms]);
    await opened.page.goto(`${service.baseUrl}/?app=murrowen&token=${service.token}`);
    await opened.page.getByTestId("murrowen-view").waitFor({ timeout: 15_000 });
    return opened;
  }

  async function fetchBytes(service, path) {
    const answer = await fetch(`${service.baseUrl}${path}`, { headers: { "x-varmello-token": service.token } });
    check(answer.ok, `${path} answered ${answer.status}`);
    return Buffer.from(await answer.arrayBuffer());
  }

  test(
    "chat: a room with a 10 MB attachment and a 40 MB file, downloads and saves byte for byte, direct chats, prefs, conversion, presence",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const work = mkdtempSync(join(tmpdir(), "chat-e2e-"));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service);
        await page.getByTestId("chat-new-room").fill("Launch room");
        await page.getByTestId("chat-create-room").click();
        await page.locator("[data-testid=chat-room][data-name='Launch room']").waitFor();
        await until(
          page,
          () => document.querySelector("[data-testid=chat-title]")?.textContent === "Launch room",
          null,
          "the new room was not opened",
        );
        const roomId = await page.locator("[data-testid=chat-room][data-name='Launch room']").getAttribute("data-id");

        // A 10 MB upload and a 40 MB file attached by its path.
        const small = patterned(10 * 1024 * 1024, 7);
        const large = patterned(40 * 1024 * 1024, 3);
        const largePath = join(work, "footage.bin");
        writeFileSync(largePath, large);
        await page.getByTestId("chat-draft").fill("Files for the launch");
        await page
          .getByTestId("chat-file")
          .setInputFiles({ name: "brief.pdf", mimeType: "application/pdf", buffer: small });
        await page.getByTestId("chat-local-path").fill(largePath);
        await page.getByTestId("chat-send").click();
        await page.locator("[data-testid=chat-attachment][data-name='footage.bin']").waitFor({ timeout: 60_000 });
        await page.locator("[data-testid=chat-attachment][data-name='brief.pdf']").waitFor();

        const messages = (await service.call("GET", `/api/talk/channels/${roomId}/messages`)).json;
        check(
          messages.length === 1 && messages[0].kind === "file",
          "the message with files was not stored as a file message",
        );
        const [brief, footage] = messages[0].attachments;
        check(
          brief.kind === "inline_file" && footage.kind === "p2p_package",
          "the attachments were not staged and described",
        );
        check(
          sha(await fetchBytes(service, brief.download_url)) === sha(small),
          "the 10 MB attachment came back changed",
        );
        check(sha(await fetchBytes(service, footage.download_url)) === sha(large), "the 40 MB file came back changed");
        const savedDir = join(work, "saved");
        const saved = await service.call("POST", `/api/talk/attachments/${brief.id}/save`, { dest_dir: savedDir });
        check(saved.status === 200, `saving answered ${saved.status}`);
        check(sha(readFileSync(join(savedDir, saved.json.filename))) === sha(small), "the saved attachment differs");

        // The link in the view downloads the same bytes.
        const [download] = await Promise.all([
          page.waitForEvent("download"),
          page
            .locator("[data-testid=chat-attachment][data-name='brief.pdf'] [data-testid=chat-attachment-download]")
            .click(),
        ]);
        const downloaded = join(work, "downloaded.pdf");
        await download.saveAs(downloaded);
        check(sha(readFileSync(downloaded)) === sha(small), "the downloaded attachment differs");
        mkdirSync(join(artifacts, "chat"), { recursive: true });
        await page.screenshot({ path: join(artifacts, "chat", "chat-light.png") });

        // A direct chat opens the same channel however it is opened.
        await page.getByTestId("chat-direct-kind").selectOption("dm_agent");
        await page.getByTestId("chat-direct-target").fill("Helper");
        await page.getByTestId("chat-open-direct").click();
        await page.locator("[data-testid=chat-room][data-name='Helper']").waitFor();
        const directId = await page.locator("[data-testid=chat-room][data-name='Helper']").getAttribute("data-id");
        const again = await service.call("POST", "/api/talk/direct", {
          target_type: "dm_agent",
          target_id: " helper ",
          target_label: "Other",
        });
        check(
          again.json.id === directId && directId.startsWith("chn_dm_agt_"),
          "the direct chat opened another channel",
        );
        const person = await service.call("POST", "/api/talk/direct", {
          target_type: "dm_user",
          target_id: "bela@example.hu",
        });
        const personAgain = await service.call("POST", "/api/talk/direct", {
          target_type: "dm_user",
          target_id: " BELA@example.hu ",
        });
        check(person.json.id === personAgain.json.id, "a person's direct chat opened another channel");

        // Preferences and the unread summary.
        const prefs = await service.call("PUT", "/api/talk/notification-prefs", {
          notify_scope: "dm",
          notify_dnd: true,
        });
        check(prefs.json.notify_scope === "direct_mentions", "the scope was not normalised");
        const summary = (await service.call("GET", "/api/talk/unread-summary?since_ms=0")).json;
        check(
          summary.prefs.notify_dnd === true && summary.prefs.notify_scope === "direct_mentions",
          "the summary lacks the preferences",
        );
        check(
          summary.recent_messages.some((m) => m.channel_id === roomId),
          "the summary lacks the room's message",
        );

        // Presence and room texts on /ws/signal: a second page joins the room, a third another room.
        await page.locator(`[data-testid=chat-room][data-id='${roomId}']`).click();
        await until(
          page,
          () => document.querySelector("[data-testid=chat-title]")?.textContent === "Launch room",
          null,
          "the room was not reopened",
        );
        const other = await openPage(browser, kDesktop, [acceptedTerms]);
        await other.page.goto(`${service.baseUrl}/?token=${service.token}`);
        const heard = await other.page.evaluate(
          async ({ base, token, room }) => {
            const url = (r, p) =>
              `${base.replace("http", "ws")}/ws/signal?room=${encodeURIComponent(r)}&peer=${p}&token=${token}`;
            const open = (r, p) =>
              new Promise((resolve) => {
                const socket = new WebSocket(url(r, p));
                socket.received = [];
                socket.onmessage = (event) => socket.received.push(JSON.parse(event.data));
                socket.onopen = () => resolve(socket);
              });
            const guest = await open(`talk:${room}`, "guest-two");
            const stranger = await open("talk:elsewhere", "stranger");
            guest.send(JSON.stringify({ type: "note", text: "hello room" }));
            const deadline = Date.now() + 10_000;
            const done = () =>
              guest.received.some((f) => f.text === "hello room") &&
              guest.received.some((f) => f.type === "presence_hello" && f.peer !== "guest-two");
            while (Date.now() < deadline && !done()) await new Promise((r) => setTimeout(r, 50));
            return { guest: guest.received, stranger: stranger.received };
          },
          { base: service.baseUrl, token: service.token, room: roomId },
        );
        check(
          heard.guest.some((f) => f.text === "hello room" && f.peer === "guest-two"),
          "the room's text did not come back to the room",
        );
        check(!heard.stranger.some((f) => f.text === "hello room"), "another room heard the room's text");
        check(
          heard.guest.some((f) => f.type === "presence_hello" && f.peer !== "guest-two"),
          "the guest did not see the view's presence",
        );
        await until(
          page,
          () =>
            (document.querySelector("[data-testid=chat-presence]")?.getAttribute("data-peers") ?? "").includes(
              "guest-two",
            ),
          null,
          "the view did not show the guest's presence",
        );
        await other.context.close();

        // The conversation becomes a project with its attachment links.
        await page.getByTestId("chat-tab-project").click();
        await page.getByTestId("chat-convert-project").click();
        await until(page, () => document.body.textContent.includes("Linked project"), null, "the room was not linked");
        const projects = (await service.call("GET", "/api/projects")).json;
        const project = projects.find((p) => p.name === "Launch room");
        check(project, "no project was made from the room");
        const links = project.tasks.flatMap((t) => t.attachments).map((a) => a.uri);
        check(links.includes(`/api/talk/attachments/${brief.id}`), "the project lacks the attachment link");

        await page.getByTestId("chat-tab-messages").click();
        await setLook(service, { language: "en", theme: "dark" });
        await page.reload();
        await page.getByTestId("murrowen-view").waitFor();
        await page.locator(`[data-testid=chat-room][data-id='${roomId}']`).click();
        await page.locator("[data-testid=chat-attachment][data-name='brief.pdf']").waitFor();
        await page.screenshot({ path: join(artifacts, "chat", "chat-dark.png") });
        check(problems.length === 0, `page problems: ${problems.join("; ")}`);
        await context.close();
      } finally {
        await service.stop();
        rmSync(work, { recursive: true, force: true });
      }
    },
    { group },
  );
  test(
    "chat: a sent message whose agent cannot answer leaves the composer empty and is sent once",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const direct = await service.call("POST", "/api/talk/direct", {
          target_type: "dm_agent",
          target_id: "agent-that-is-gone",
          target_label: "Gone agent",
        });
        check(direct.status === 200, `the agent chat answered ${direct.status}: ${direct.text}`);
        const { context, page } = await openView(browser, service);
        await page.locator(`[data-testid=chat-room][data-id='${direct.json.id}']`).click();
        await page.getByTestId("chat-draft").fill("Summarise the launch");
        await page.getByTestId("chat-send").click();
        await page.locator("[data-testid=chat-message]", { hasText: "Summarise the launch" }).waitFor();
        // The agent's refusal is said, and the sent text is not left to be sent again.
        await until(
          page,
          () => !document.querySelector("[data-testid=chat-send]")?.disabled,
          null,
          "the send never ended",
        );
        const left = await page.getByTestId("chat-draft").inputValue();
        check(left === "", `the composer still holds "${left}" after the message was sent`);
        const stored = (await service.call("GET", `/api/talk/channels/${direct.json.id}/messages`)).json;
        const mine = stored.filter((m) => m.body === "Summarise the launch");
        check(mine.length === 1, `the message was stored ${mine.length} times`);
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "chat: the directory lists a live local model agent, whose direct chat answers through it",
    async ({ browser }) => {
      // A local model server on an ephemeral loopback port: its model list and its answer.
      const model = createServer((request, response) => {
        let body = "";
        request.on("data", (chunk) => (body += chunk));
        request.on("end", () => {
          response.setHeader("content-type", "application/json");
          if (request.url === "/api/tags") return response.end(JSON.stringify({ models: [{ name: "tiny:latest" }] }));
          if (request.url === "/api/generate") {
            const prompt = JSON.parse(body || "{}").prompt ?? "";
            return response.end(JSON.stringify({ response: `Echo: ${prompt}` }));
          }
          response.statusCode = 404;
          response.end("{}");
        });
      });
      await new Promise((resolve) => model.listen(0, "127.0.0.1", resolve));
      const modelUrl = `http://127.0.0.1:${model.address().port}`;
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("POST", "/api/agents", {
          name: "Tiny",
          provider: "ollama",
          endpoint_url: modelUrl,
          model: "tiny",
        });
        await service.call("POST", "/api/agents", { name: "Gone", provider: "vllm", model: "x" });
        const { context, page, problems } = await openView(browser, service);
        const entry = page.locator("[data-testid=chat-directory-agent][data-name='Tiny']");
        await entry.waitFor({ timeout: 15_000 });
        check(
          (await page.locator("[data-testid=chat-directory-agent][data-name='Gone']").count()) === 0,
          "an agent without a server is listed",
        );
        await entry.click();
        await until(
          page,
          () => document.querySelector("[data-testid=chat-title]")?.textContent === "Tiny",
          null,
          "the agent's direct chat did not open",
        );
        await page.getByTestId("chat-draft").fill("Hello model");
        await page.getByTestId("chat-send").click();
        await until(
          page,
          () => document.body.textContent.includes("Echo: Hello model"),
          null,
          "the agent did not answer",
        );
        check(problems.length === 0, `page problems: ${problems.join("; ")}`);
        await context.close();
      } finally {
        await service.stop();
        model.close();
      }
    },
    { group },
  );
  test(
    "chat: the directory's kind selector shows every kind whole and the composer stays on screen, in Hungarian at desktop and phone widths, in both themes",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        mkdirSync(join(artifacts, "chat"), { recursive: true });
        for (const [viewport, width] of [
          [kDesktop, "desktop"],
          [kPhone, "phone"],
        ]) {
          for (const theme of ["light", "dark"]) {
            await setLook(service, { language: "hu", theme });
            const { context, page, problems } = await openView(browser, service, viewport);
            const kind = page.getByTestId("chat-direct-kind");
            await kind.waitFor();
            await until(
              page,
              () => document.querySelector("[data-testid=chat-direct-kind] option")?.textContent === "Személy",
              null,
              "the kinds are not in Hungarian",
            );
            // The room a select's own arrow leaves for its text, against each kind's text drawn in
            // the select's font.
            const cut = await kind.evaluate((select) => {
              const style = getComputedStyle(select);
              const context = document.createElement("canvas").getContext("2d");
              context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
              const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 16;
              return [...select.options]
                .filter((option) => context.measureText(option.textContent).width > room)
                .map((option) => option.textContent);
            });
            check(cut.length === 0, `${width} ${theme}: the kind selector cuts ${cut.join(", ")}`);
            // The composer's controls wrap instead of running off the screen.
            const outside = await page.evaluate(() =>
              [...document.querySelectorAll(".chat-composer-row > *")]
                .filter((element) => element.getBoundingClientRect().right > window.innerWidth + 0.5)
                .map((element) => element.getAttribute("data-testid") || element.tagName),
            );
            check(outside.length === 0, `${width} ${theme}: the composer runs off the screen: ${outside.join(", ")}`);
            await page.screenshot({ path: join(artifacts, "chat", `directory-${width}-${theme}.png`) });
            check(problems.length === 0, `page problems: ${problems.join("; ")}`);
            await context.close();
          }
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
