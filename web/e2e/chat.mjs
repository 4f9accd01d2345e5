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
import { acceptedTerms, addApiCalls, setLook, startService, openChatView } from "./service.mjs";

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
    await openChatView(opened.page, service);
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
        await page.getByTestId("chat-room-dialog-open").click();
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

        // The page shows the message as it sends it; the service stores it when both files are in.
        let messages = [];
        for (const deadline = Date.now() + 60_000; Date.now() < deadline;) {
          messages = (await service.call("GET", `/api/talk/channels/${roomId}/messages`)).json;
          if (messages.length === 1 && messages[0].kind === "file") break;
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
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
        await page.getByTestId("chat-tab-files").click();
        await page.getByTestId("chat-convert-project").click();
        // The new project opens in the projects module.
        await page.getByTestId("murrowen-view").waitFor({ state: "detached", timeout: 15_000 });
        const projects = (await service.call("GET", "/api/projects")).json;
        const project = projects.find((p) => p.name === "Launch room");
        check(project, "no project was made from the room");
        const linked = (await service.call("GET", "/api/talk/channels")).json.find((c) => c.id === roomId);
        check(linked?.project_id === project.id, "the room was not linked to its project");
        const links = project.tasks.flatMap((t) => t.attachments).map((a) => a.uri);
        check(links.includes(`/api/talk/attachments/${brief.id}`), "the project lacks the attachment link");

        await setLook(service, { language: "en", theme: "dark" });
        await openChatView(page, service, { room: roomId, timeout: 30_000 });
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
    "chat: what was typed in a room and not sent stays with that room across rooms, another module and a reload",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const make = async (name) =>
          (await service.call("POST", "/api/talk/channels", { name, topic: "", visibility: "public" })).json;
        const alpha = await make("Alpha");
        const beta = await make("Beta");
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        const pick = async (room) => {
          await page.locator(`[data-testid=chat-room][data-id='${room.id}']`).click();
          await until(
            page,
            (name) => document.querySelector("[data-testid=chat-title]")?.textContent === name,
            room.name,
            `${room.name} was not opened`,
          );
        };
        const openChat = async () => {
          await page.locator(".rail-list [data-rail-id=murrowen]").click();
          await page.getByTestId("murrowen-view").waitFor();
        };
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("commander").waitFor({ timeout: 15_000 });
        await openChat();
        await pick(alpha);
        await page.getByTestId("chat-draft").fill("for Alpha only");
        await page
          .getByTestId("chat-file")
          .setInputFiles({ name: "a.txt", mimeType: "text/plain", buffer: Buffer.from("a") });
        await page.getByTestId("chat-staged-chip").waitFor();
        await page.getByTestId("chat-tab-notes").click();
        await page.getByTestId("chat-notes").fill("Alpha decisions");
        await pick(beta);
        check((await page.getByTestId("chat-notes").inputValue()) === "", "Alpha's notes showed in Beta");
        await page.getByTestId("chat-tab-chat").click();
        check((await page.getByTestId("chat-draft").inputValue()) === "", "Alpha's text showed in Beta");
        check((await page.getByTestId("chat-staged-chip").count()) === 0, "Alpha's file showed in Beta");

        // Another module and back, then a reload: Alpha's text and notes are there again.
        await page.locator(".rail-list [data-rail-id=varmello]").click();
        await page.getByTestId("commander").waitFor();
        await openChat();
        await pick(alpha);
        check((await page.getByTestId("chat-draft").inputValue()) === "for Alpha only", "Alpha's text was lost");
        check((await page.getByTestId("chat-staged-chip").count()) === 1, "Alpha's file was lost");
        await page.reload();
        await page.getByTestId("commander").waitFor({ timeout: 15_000 });
        await openChat();
        await pick(alpha);
        check(
          (await page.getByTestId("chat-draft").inputValue()) === "for Alpha only",
          "Alpha's text was lost on reload",
        );
        await page.getByTestId("chat-tab-notes").click();
        check(
          (await page.getByTestId("chat-notes").inputValue()) === "Alpha decisions",
          "Alpha's notes were lost on reload",
        );
        const stored = (await service.call("GET", "/api/talk/channels")).json;
        check(
          stored.every((room) => !room.meeting_notes),
          "unsaved notes were stored",
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
  test(
    "chat: a room named by one unbroken 10,000-character run keeps its header's buttons and the call bar in the pane",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const long = "x".repeat(10_000);
        const made = await service.call("POST", "/api/talk/channels", {
          name: long,
          topic: long,
          visibility: "public",
          participants: ["Me"],
        });
        check(made.status === 200, `the room was not saved: ${made.status}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await openChatView(page, service, { room: made.json.id });
        await page.getByTestId("call-pill").waitFor();
        const outside = await page.evaluate(() =>
          [...document.querySelectorAll("[data-testid=murrowen-view] *")]
            .filter((element) => element.getBoundingClientRect().right > window.innerWidth + 1)
            .map((element) => element.dataset.testid || element.tagName.toLowerCase())
            .slice(0, 5),
        );
        check(outside.length === 0, `the room's view runs out of the window: ${outside.join(", ")}`);
        const title = await page.getByTestId("chat-title").boundingBox();
        const members = await page.getByTestId("chat-members-open").boundingBox();
        check(
          title && members && title.x + title.width <= members.x,
          `the room's name runs under the Members button: ${JSON.stringify({ title, members })}`,
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "chat: a room opens with one read of its first page and one of its latest messages, the directory answering after them",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("GET", "/api/talk/channels");
        for (let i = 0; i < 30; i += 1)
          await service.call("POST", "/api/talk/channels/chn_general/messages", {
            sender: "Member",
            kind: "text",
            body: `Message ${i}`,
          });
        const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
        const reads = [];
        page.on("request", (request) => {
          const url = new URL(request.url());
          if (url.pathname === "/api/talk/channels/chn_general/messages") reads.push(url.searchParams.get("limit"));
        });
        // The directory (with the user's name in it) answers only once the room's latest messages
        // have been asked for: its arrival must not read the room again.
        let directoryAnswered;
        const directoryDone = new Promise((resolve) => (directoryAnswered = resolve));
        await page.route("**/api/talk/directory", async (route) => {
          const deadline = Date.now() + 15_000;
          while (!reads.includes("400") && Date.now() < deadline)
            await new Promise((resolve) => setTimeout(resolve, 20));
          await route.continue();
          directoryAnswered();
        });
        await openChatView(page, service);
        await page.locator("[data-testid=chat-message]", { hasText: "Message 29" }).waitFor();
        await directoryDone;
        await page.waitForLoadState("networkidle");
        check(
          reads.filter((limit) => limit === "24").length === 1 && reads.filter((limit) => limit === "400").length === 1,
          `the room was read as ${JSON.stringify(reads)}`,
        );
        await context.close();
      } finally {
        await service.stop();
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
    "chat: after the service stops and comes back, the view and the popover show the messages of the gap and send again",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const room = (await service.call("POST", "/api/talk/channels", { name: "Gap room", visibility: "public" }))
          .json;
        const post = (body) =>
          service.call("POST", `/api/talk/channels/${room.id}/messages`, {
            sender: "Anna",
            kind: "text",
            body,
            sender_type: "user",
          });
        const { context, page } = await openView(browser, service);
        await page.locator(`[data-testid=chat-room][data-id='${room.id}']`).click();
        const popover = await context.newPage();
        await popover.goto(`${service.baseUrl}/?mode=talk-popover&channel=${room.id}&token=${service.token}`);
        await popover.getByTestId("talk-popover-draft").waitFor();
        await post("before the stop");
        for (const shown of [page, popover])
          await until(
            shown,
            () => document.body.textContent.includes("before the stop"),
            null,
            "a live message was not shown",
          );
        // A message stored while the pages' live connections are still down is never sent to them
        // as an event: they read it when their connections are back.
        await service.restart();
        check((await post("during the gap")).status === 200, "the message of the gap was not stored");
        for (const shown of [page, popover])
          await until(
            shown,
            () => document.body.textContent.includes("during the gap"),
            null,
            "the message of the gap was not shown after the service came back",
          );
        await page.getByTestId("chat-draft").fill("after the gap");
        await page.getByTestId("chat-send").click();
        await until(
          popover,
          () => document.body.textContent.includes("after the gap"),
          null,
          "a message sent after the gap did not reach the popover",
        );
        await context.close();
      } finally {
        await service.stop();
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
        // A message with an address and a word longer than a phone's line.
        await service.call("GET", "/api/talk/channels");
        const long = await service.call("POST", "/api/talk/channels/chn_general/messages", {
          sender: "Anna",
          kind: "text",
          body: `see https://example.com/${"path/".repeat(30)} or ${"x".repeat(150)}`,
          translated_body: `[EN subtitle] ${"y".repeat(150)}`,
          sender_type: "user",
        });
        check(long.status === 200, `the long message was not stored: ${long.status}`);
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
            // The conversation header (on a phone behind "More"): its title, badges, members and
            // buttons each stand whole on the screen, none drawn over another.
            if (width === "phone") {
              await page.getByTestId("chat-room").first().click();
              await page.getByTestId("chat-more").click();
            }
            await page.getByTestId("chat-title").waitFor();
            const crowded = await page.evaluate(() => {
              const parts = [
                ...document.querySelectorAll(
                  ".chat-header h2, .chat-header .chat-badge, .chat-header .chat-topic, .chat-header .chat-peer, .chat-header button",
                ),
              ].filter((element) => element.getBoundingClientRect().width > 0);
              const name = (element) => `${element.tagName} "${element.textContent.trim().slice(0, 24)}"`;
              const found = [];
              for (const [index, part] of parts.entries()) {
                const box = part.getBoundingClientRect();
                if (box.right > window.innerWidth + 0.5 || part.scrollWidth > part.clientWidth + 1)
                  found.push(`${name(part)} is cut`);
                for (const other of parts.slice(index + 1)) {
                  if (part.contains(other) || other.contains(part)) continue;
                  const next = other.getBoundingClientRect();
                  const overlap =
                    Math.min(box.right, next.right) - Math.max(box.left, next.left) > 1 &&
                    Math.min(box.bottom, next.bottom) - Math.max(box.top, next.top) > 1;
                  if (overlap) found.push(`${name(part)} lies over ${name(other)}`);
                }
              }
              return found;
            });
            check(crowded.length === 0, `${width} ${theme}: the conversation header: ${crowded.join("; ")}`);
            // A long word of a message wraps inside the message instead of being cut off.
            await page.locator(".chat-message-body").first().waitFor();
            const spills = await page.evaluate(() =>
              [...document.querySelectorAll(".chat-message-body, .chat-translated")].map(
                (element) => element.scrollWidth - element.clientWidth,
              ),
            );
            check(
              spills.every((spill) => spill <= 1),
              `${width} ${theme}: a message's text runs past its box by ${spills.join(", ")} px`,
            );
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

  // The directory the service answers, with machines, people and an agent of a mesh this test has
  // none of (each transport, a verified and a local person); `look.status` and `look.self` change
  // the sync state and the own identity of the next answer.
  async function routeDirectory(page, look) {
    await page.route("**/api/talk/directory", async (route) => {
      // A request still in flight when the test closes its page has nothing left to answer.
      let answer, directory;
      try {
        answer = await route.fetch();
        directory = await answer.json();
      } catch {
        return;
      }
      directory.machines = [
        ...directory.machines,
        {
          id: "m-atlas",
          node_id: "node-atlas",
          name: "Atlas",
          os: "darwin",
          is_self: false,
          online: true,
          transport: "lan",
          logged_in_user_name: "Kata",
        },
        {
          id: "m-orbit",
          node_id: "node-orbit",
          name: "Orbit",
          os: "Windows 11",
          is_self: false,
          online: true,
          transport: "quic",
        },
        {
          id: "m-mesh",
          node_id: "node-mesh",
          name: "Meshbox",
          os: "linux",
          is_self: false,
          online: true,
          transport: "sync_mesh",
        },
        {
          id: "m-ghost",
          node_id: "node-ghost",
          name: "Ghost",
          os: "linux",
          is_self: false,
          online: false,
          transport: "lan",
        },
      ];
      directory.users = [
        ...directory.users,
        {
          id: "u-bela",
          display_name: "Bela Kiss",
          email: "bela@example.hu",
          quendrial_id: "qid-bela",
          verified: true,
          is_self: false,
          online: true,
          role_tag: "",
        },
        {
          id: "u-csilla",
          display_name: "Csilla",
          email: "",
          quendrial_id: "",
          verified: false,
          is_self: false,
          online: false,
          role_tag: "",
        },
      ];
      directory.agents = [
        ...directory.agents,
        {
          id: "agt-helper",
          name: "Helper",
          provider: "ollama",
          kind: "local",
          model_name: "tiny",
          machine_name: "Atlas",
        },
      ];
      if (look.status) directory.sync_status = { ...directory.sync_status, ...look.status };
      if (look.self) directory.self_identity = { ...directory.self_identity, ...look.self };
      await route.fulfill({ response: answer, json: directory }).catch(() => {});
    });
  }

  // Frames sent on the room every chat page follows, as the service relays them.
  async function sendLiveFrames(page, service, frames) {
    await page.evaluate(
      async ({ base, token, frames }) => {
        const socket = new WebSocket(
          `${base.replace("http", "ws")}/ws/signal?room=${encodeURIComponent("talk:__all__")}&peer=e2e-mesh&token=${token}`,
        );
        await new Promise((resolve) => (socket.onopen = resolve));
        for (const frame of frames) socket.send(JSON.stringify(frame));
        await new Promise((resolve) => setTimeout(resolve, 200));
        socket.close();
      },
      { base: service.baseUrl, token: service.token, frames },
    );
  }

  // Every text the page showed (lines of the page and titles), polled while the test runs.
  const recordTexts = () => {
    if (window.top !== window) return;
    const seen = new Set();
    window.__seenTexts = seen;
    const take = () => {
      if (!document.body) return;
      for (const line of document.body.innerText.split("\n")) if (line.trim()) seen.add(line.trim());
      for (const element of document.querySelectorAll("[title]")) seen.add(element.getAttribute("title"));
    };
    setInterval(take, 60);
    new MutationObserver(take).observe(document, { subtree: true, childList: true, characterData: true });
  };
  async function missingTexts(page, texts) {
    return page.evaluate((wanted) => {
      const seen = [...(window.__seenTexts ?? [])];
      return wanted.filter((text) => !seen.some((line) => line.includes(text)));
    }, texts);
  }

  async function toastSays(page, text) {
    await until(
      page,
      (wanted) => [...(window.__seenTexts ?? [])].some((line) => line.includes(wanted)),
      text,
      `the page never said "${text}"`,
    );
  }

  async function savedMarkdown(page, label) {
    await page.locator("[data-testid=chat-export-md] [data-testid=save-action] button").nth(1).click();
    await page.getByRole("menuitem").first().click();
    const toast = page.getByTestId("toast").filter({ hasText: label });
    await toast.waitFor({ timeout: 15_000 });
    const text = await toast.innerText();
    return text.slice(text.indexOf(label) + label.length).trim();
  }

  test(
    "chat: the members dialog stores a room's members, a room exports as Markdown, the sidebar searches, the sync button syncs, do-not-disturb persists",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service, kDesktop);
        await page.addInitScript(recordTexts);
        const look = {};
        await routeDirectory(page, look);
        let syncCalls = 0;
        page.on("request", (request) => {
          const path = new URL(request.url()).pathname;
          if (request.method() === "POST" && path === "/api/talk/sync") syncCalls += 1;
        });
        // The directory reads are counted by the document itself: a read of the page before the
        // reload may reach this process after it, and would look like a second read.
        await page.addInitScript(() => {
          const reads = [];
          window.__directoryReads = reads;
          const plain = window.fetch;
          window.fetch = function (input, init) {
            const address = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
            const method = init?.method ?? (typeof input === "object" && "method" in input ? input.method : "GET");
            if (method === "GET" && new URL(address, location.href).pathname === "/api/talk/directory")
              reads.push(performance.now());
            return plain.call(this, input, init);
          };
        });
        await page.reload();
        await page.locator("[data-testid=chat-directory-machine][data-name=Atlas]").waitFor({ timeout: 15_000 });
        // The directory is asked again by itself, twelve seconds on.
        const reads = await page
          .waitForFunction(() => (window.__directoryReads.length >= 2 ? [...window.__directoryReads] : null), null, {
            timeout: 40_000,
            polling: 100,
          })
          .then((handle) => handle.jsonValue())
          .catch(() => null);
        check(reads, "the directory was loaded once only");
        const pause = Math.round(reads[1] - reads[0]);
        check(pause >= 11_000, `the directory was asked again after ${pause} ms`);

        // A private room inviting Bela, made in the room dialog.
        await page.getByTestId("chat-room-dialog-open").click();
        await page.getByTestId("chat-new-room").fill("Members room");
        await page.getByTestId("chat-visibility-private").check();
        await page
          .locator("[data-testid=chat-room-dialog] [data-testid=chat-invite-chip][data-name='Bela Kiss']")
          .click();
        await page.getByTestId("chat-create-room").click();
        await page.getByTestId("chat-room-dialog").waitFor({ state: "detached" });
        const stored = async () =>
          (await service.call("GET", "/api/talk/channels")).json.find((c) => c.name === "Members room");
        let room = await stored();
        check(room, "the room was not created");
        check(
          room.visibility === "private" && room.participants.includes("Bela Kiss"),
          `the room was stored as ${JSON.stringify(room)}`,
        );
        check(
          room.target_meta.member_ids.includes("qid-bela"),
          `the room's member ids are ${JSON.stringify(room.target_meta)}`,
        );

        // The members dialog: Bela out, Atlas in, the room public.
        await page.getByTestId("chat-members-open").click();
        const dialog = page.getByTestId("chat-members-dialog");
        check(
          (await dialog
            .locator("[data-testid=chat-invite-chip][data-name='Bela Kiss']")
            .getAttribute("aria-pressed")) === "true",
          "the members dialog did not start from the room's members",
        );
        await dialog.locator("[data-testid=chat-invite-chip][data-name='Bela Kiss']").click();
        await dialog.locator("[data-testid=chat-invite-chip][data-name=Atlas]").click();
        await dialog.getByTestId("chat-visibility-public").check();
        await dialog.getByTestId("chat-members-save").click();
        await dialog.waitFor({ state: "detached" });
        await toastSays(page, "Room permissions & invites saved.");
        room = await stored();
        check(
          room.visibility === "public" &&
            room.participants.includes("Atlas") &&
            !room.participants.includes("Bela Kiss"),
          `the members were stored as ${JSON.stringify(room.participants)} (${room.visibility})`,
        );
        check(
          room.target_meta.member_ids.includes("node-atlas") &&
            !room.target_meta.member_ids.includes("qid-bela") &&
            room.target_meta.visibility === "public",
          `the member ids were stored as ${JSON.stringify(room.target_meta)}`,
        );
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=chat-member]")].some((m) => m.textContent.includes("Atlas")),
          null,
          "the header's members strip does not show Atlas",
        );

        // A message and notes, exported as Markdown.
        await page.getByTestId("chat-draft").fill("Agenda item one");
        await page.getByTestId("chat-send").click();
        await page.locator("[data-testid=chat-message]", { hasText: "Agenda item one" }).waitFor();
        await page.getByTestId("chat-tab-notes").click();
        await page.getByTestId("chat-notes").fill("Decisions\n- ship it");
        await page.getByTestId("chat-save-notes").click();
        await toastSays(page, "Notes saved.");
        check(await page.getByTestId("chat-save-notes").isDisabled(), "the notes' save stays enabled once saved");
        const path = await savedMarkdown(page, "Saved to");
        check(path.endsWith("Members_room.md"), `the export was saved as ${path}`);
        const [sent] = (await service.call("GET", `/api/talk/channels/${room.id}/messages`)).json;
        const device = sent.sender_device_name ? ` · ${sent.sender_device_name}` : "";
        const expected = `# Members room\n\nDecisions\n- ship it\n\n## Transcript & Messages\n- **${sent.sender}** [text${device}]: Agenda item one\n`;
        const written = readFileSync(path, "utf8");
        check(written === expected, `the Markdown export reads ${JSON.stringify(written)}`);
        await page.getByTestId("chat-tab-chat").click();

        // The sidebar search and categories.
        await page.getByTestId("chat-search").fill("  ATL ");
        await until(
          page,
          () =>
            document.querySelectorAll("[data-testid=chat-directory-machine]").length === 1 &&
            document.querySelectorAll("[data-testid=chat-directory-user], [data-testid=chat-directory-agent]")
              .length === 0,
          null,
          "the search did not leave Atlas alone",
        );
        check(
          (await page.locator("[data-testid=chat-rooms] [data-testid=chat-room]").count()) === 0,
          "the search kept rooms",
        );
        await page.getByTestId("chat-search").fill("members");
        await page.locator("[data-testid=chat-rooms] [data-testid=chat-room][data-name='Members room']").waitFor();
        check(
          (await page.locator("[data-testid=chat-directory-machine]").count()) === 0,
          "the room search kept machines",
        );
        await page.getByTestId("chat-search").fill("");
        await page.getByTestId("chat-category-agents").click();
        await page.locator("[data-testid=chat-directory-agent][data-name=Helper]").waitFor();
        check(
          (await page.locator("[data-testid=chat-directory-machine]").count()) === 0,
          "the agents category shows machines",
        );
        check(
          (await page.getByTestId("chat-category-machines").innerText()).includes("5"),
          "the machines category does not count the machines",
        );
        await page.getByTestId("chat-category-all").click();

        // The sync button calls the sync route and reloads the directory.
        look.status = { authorized_peers: 3, cloud_synced: false };
        await page.getByTestId("chat-sync").click();
        await toastSays(page, "Sync done (");
        check(syncCalls === 1, `the sync route was called ${syncCalls} times`);
        await until(
          page,
          () => document.querySelector("[data-testid=chat-network-pill]")?.textContent === "3 peers P2P",
          null,
          "the directory was not reloaded after the sync",
        );

        // An image attachment, reloaded when the service says it became ready.
        const png = Buffer.from(
          "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
          "base64",
        );
        await page.getByTestId("chat-file").setInputFiles({ name: "dot.png", mimeType: "image/png", buffer: png });
        await page.getByTestId("chat-send").click();
        const image = page.locator(
          "[data-testid=chat-attachment][data-name='dot.png'] [data-testid=chat-attachment-image]",
        );
        await image.waitFor();
        const firstSource = await image.getAttribute("src");
        check(
          /\/api\/talk\/attachments\/.+token=/.test(firstSource) && !/[?&]v=/.test(firstSource),
          `the image shows ${firstSource}`,
        );
        const [withImage] = (await service.call("GET", `/api/talk/channels/${room.id}/messages`)).json.filter((m) =>
          m.attachments.some((a) => a.name === "dot.png"),
        );
        const imageId = withImage.attachments.find((a) => a.name === "dot.png").id;
        await sendLiveFrames(page, service, [
          { type: "talk_attachment_ready", payload: { attachment_id: imageId, channel_id: room.id } },
        ]);
        await until(
          page,
          () =>
            /[?&]v=\d+/.test(
              document
                .querySelector("[data-testid=chat-attachment][data-name='dot.png'] [data-testid=chat-attachment-image]")
                ?.getAttribute("src") ?? "",
            ),
          null,
          "the ready attachment's image was not fetched again",
        );

        // Do-not-disturb is saved and comes back after a reload.
        check(
          (await page.getByTestId("chat-dnd-switch").getAttribute("aria-pressed")) === "false",
          "do-not-disturb starts on",
        );
        await page.getByTestId("chat-dnd-switch").click();
        await toastSays(page, "Murrowen Do Not Disturb enabled.");
        for (let tries = 0; tries < 100; tries += 1) {
          if ((await service.call("GET", "/api/talk/notification-prefs")).json.notify_dnd === true) break;
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        check(
          (await service.call("GET", "/api/talk/notification-prefs")).json.notify_dnd === true,
          "do-not-disturb was not saved",
        );
        await page.reload();
        await until(
          page,
          () => document.querySelector("[data-testid=chat-dnd-switch]")?.getAttribute("aria-pressed") === "true",
          null,
          "do-not-disturb did not come back after a reload",
        );
        check(problems.length === 0, `page problems: ${problems.join("; ")}`);
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "chat: every text of the rooms, the directory and the messages is reachable in Hungarian and in English",
    async ({ browser }) => {
      // A service per language: a direct chat keeps the topic it was opened with.
      for (const language of ["hu", "en"]) {
        const service = addApiCalls(await startService(serviceBinary, dist));
        try {
          const real = (await service.call("GET", "/api/talk/directory")).json;
          const selfMachine = real.machines.find((m) => m.is_self)?.name ?? "";
          check(selfMachine, "the directory lists no own machine");
          const t = (hu, en) => (language === "hu" ? hu : en);
          await setLook(service, { language, theme: "light" });
          const look = {};
          const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms, recordTexts]);
          await routeDirectory(page, look);
          // The main window (not a pop-out): the commander's folder becomes the chat's active one.
          await page.goto(`${service.baseUrl}/?token=${service.token}`);
          await page.getByTestId("commander").waitFor({ timeout: 20_000 });
          await page.locator("[data-rail-id=murrowen]").first().click();
          await page.getByTestId("murrowen-view").waitFor();
          await page.locator("[data-testid=chat-directory-machine][data-name=Atlas]").waitFor({ timeout: 15_000 });

          // Direct chats with each kind of item.
          await page.locator(`[data-testid=chat-directory-machine][data-name='${selfMachine}']`).click();
          await toastSays(page, t(`${selfMachine} ez a jelenlegi géped.`, `${selfMachine} is this machine.`));
          const opened = async (testid, name, badge) => {
            await page.locator(`[data-testid=${testid}][data-name='${name}']`).click();
            await until(
              page,
              ([title, wanted]) =>
                document.querySelector("[data-testid=chat-title]")?.textContent === title &&
                document.querySelector("[data-testid=chat-header-badge]")?.textContent === wanted,
              [name, badge],
              `the direct chat with ${name} did not open with the badge ${badge}`,
            );
          };
          await opened("chat-directory-machine", "Atlas", t("Közvetlen gép kapcsolat", "Direct device link"));
          await opened("chat-directory-user", "Bela Kiss", "Quendrial ID DM");
          await opened("chat-directory-user", "Csilla", t("Privát beszélgetés", "Private chat"));
          await opened("chat-directory-agent", "Helper", t("AI Agent csatorna", "AI Agent channel"));

          // Rooms: the public default one, a private one without a topic.
          await page.getByTestId("chat-room-dialog-open").click();
          await page.getByTestId("chat-new-room").fill(`Texts ${language}`);
          await page.getByTestId("chat-visibility-private").check();
          await page.getByTestId("chat-create-room").click();
          await page.getByTestId("chat-room-dialog").waitFor({ state: "detached" });
          await until(
            page,
            (name) => document.querySelector("[data-testid=chat-title]")?.textContent === name,
            `Texts ${language}`,
            "the new room did not open",
          );
          const roomId = (await service.call("GET", "/api/talk/channels")).json.find(
            (c) => c.name === `Texts ${language}`,
          ).id;
          await page.getByTestId("chat-members-open").click();
          await page.getByTestId("chat-members-save").click();
          await toastSays(page, t("Szoba jogosultságai és meghívásai mentve.", "Room permissions & invites saved."));

          // The switches and the sync with each network state and identity.
          await page.getByTestId("chat-overlay-switch").click();
          await toastSays(page, t("Lebegő Chat Heads megnyitva.", "Floating Chat Heads opened."));
          await page.getByTestId("chat-overlay-switch").click();
          await toastSays(page, t("Lebegő Chat Heads elrejtve.", "Floating Chat Heads hidden."));
          await page.getByTestId("chat-dnd-switch").click();
          await toastSays(page, t("Murrowen Ne zavarj (DND) mód aktív.", "Murrowen Do Not Disturb enabled."));
          await page.getByTestId("chat-dnd-switch").click();
          await toastSays(page, t("Murrowen értesítések újra aktívak.", "Murrowen notifications re-enabled."));
          for (const [status, self, pill] of [
            [{ authorized_peers: 3, cloud_synced: false }, {}, t("3 gép P2P", "3 peers P2P")],
            [{ authorized_peers: 0, cloud_synced: true }, { verified: true }, t("Felhő szinkron", "Cloud sync")],
            [{ authorized_peers: 2, cloud_synced: true }, {}, t("2 P2P + Felhő", "2 P2P + Cloud")],
          ]) {
            look.status = status;
            look.self = self;
            await page.getByTestId("chat-sync").click();
            await until(
              page,
              (wanted) => document.querySelector("[data-testid=chat-network-pill]")?.textContent === wanted,
              pill,
              `the pill never read ${pill}`,
            );
          }

          // Live messages from the mesh in every delivery state, a delivery update and a call.
          const frame = (id, over) => ({
            type: "talk_message",
            payload: {
              id,
              channel_id: roomId,
              sender: "Atlas user",
              kind: "text",
              body: `body ${id}`,
              attachments: [],
              sender_type: "user",
              sender_device_id: "node-atlas",
              sender_device_name: "Atlas",
              sender_device_os: "darwin",
              delivery_status: "received_p2p",
              delivered_peers: [],
              created_at_ms: Date.now(),
              ...over,
            },
          });
          await sendLiveFrames(page, service, [
            frame(`live-a-${language}`, {}),
            frame(`live-b-${language}`, { delivery_status: "mesh_synced", sender_type: "device" }),
            frame(`live-c-${language}`, { sender: "", delivery_status: "cloud_synced" }),
            frame(`live-d-${language}`, { delivery_status: "cloud_synced" }),
            {
              type: "talk_delivery_update",
              payload: {
                id: `live-d-${language}`,
                channel_id: roomId,
                delivery_status: "p2p_delivered",
                delivered_peers: ["Atlas"],
              },
            },
            { type: "talk_signal", payload: { type: "presence_join", room: `call:${roomId}`, peer: "" } },
          ]);
          await until(
            page,
            (id) =>
              document.querySelector(`[data-testid=chat-message][data-id='${id}'] [data-testid=chat-delivery]`)
                ?.textContent === "P2P (1)",
            `live-d-${language}`,
            "the delivery update did not reach the message",
          );
          await page.getByTestId("call-banner").waitFor();

          // Staging: a file over 32 MiB is refused by name, the other is staged.
          await page.getByTestId("chat-file").setInputFiles([
            { name: "huge.bin", mimeType: "application/octet-stream", buffer: Buffer.alloc(33 * 1024 * 1024 + 1) },
            { name: "small.txt", mimeType: "text/plain", buffer: Buffer.from("hello") },
          ]);
          await toastSays(page, t("1 fájl csatolva", "1 file(s) attached"));
          await page.locator("[data-testid=chat-staged-chip][data-name='small.txt']").waitFor();
          await page.getByTestId("chat-attach").click();
          await toastSays(page, t("Murrowen — Fájlok & Mappák csatolása", "Murrowen — Attach Files & Folders"));
          await page.keyboard.press("Escape");

          // Notes, export, whiteboard and files.
          await page.getByTestId("chat-tab-notes").click();
          await page.getByTestId("chat-notes").fill("Notes");
          await page.getByTestId("chat-save-notes").click();
          await toastSays(page, t("Jegyzet mentve.", "Notes saved."));
          const exported = readFileSync(await savedMarkdown(page, t("Elmentve ide:", "Saved to")), "utf8");
          check(
            exported.includes(`## ${t("Átirat & Üzenetek", "Transcript & Messages")}\n`),
            `the export lacks its transcript heading: ${exported}`,
          );
          await page.getByTestId("chat-tab-whiteboard").click();
          await page.getByTestId("chat-board-undo").waitFor();
          // A stroke drawn off the board's edge and released beside it is kept and stored.
          const board = await page.getByTestId("chat-whiteboard").boundingBox();
          await page.mouse.move(board.x + 60, board.y + 40);
          await page.mouse.down();
          await page.mouse.move(board.x + 20, board.y + 60, { steps: 3 });
          await page.mouse.move(Math.max(1, board.x - 10), board.y + 80, { steps: 3 });
          await page.mouse.up();
          let storedStrokes = [];
          for (const deadline = Date.now() + 15_000; Date.now() < deadline;) {
            storedStrokes =
              (await service.call("GET", "/api/talk/channels")).json.find((c) => c.id === roomId)?.whiteboard_strokes ??
              [];
            if (storedStrokes.length) break;
            await new Promise((resolve) => setTimeout(resolve, 100));
          }
          check(
            storedStrokes.length === 1,
            `the board stored ${storedStrokes.length} strokes for one drawn off its edge`,
          );
          await page.getByTestId("chat-tab-files").click();
          await page.getByTestId("chat-attach-active-folder").click();
          await toastSays(page, t("Aktív mappa csatolva a beszélgetéshez.", "Active folder attached to conversation."));
          await page.getByTestId("chat-browse-folder").click();
          await page.getByTestId("file-picker").waitFor();
          await page.getByTestId("fp-confirm").click();
          await toastSays(page, t(" — csatolva.", " — attached."));
          const linkedFolder = (await service.call("GET", "/api/talk/channels")).json.find(
            (c) => c.id === roomId,
          )?.linked_folder_uri;
          check(linkedFolder?.startsWith("local://"), `the browsed folder was stored as ${linkedFolder}`);
          await toastSays(page, `${linkedFolder} — ${t("csatolva.", "attached.")}`);
          await page.getByTestId("chat-convert-task").click();
          await toastSays(page, t("Feladat létrehozva: ", "Task created: "));
          await page.locator("[data-rail-id=murrowen]").first().click();
          await page.locator(`[data-testid=chat-room][data-id='${roomId}']`).click();
          await page.getByTestId("chat-tab-files").click();
          await page.getByTestId("chat-convert-project").click();
          await toastSays(page, t("Új projekt létrehozva: ", "Project created: "));

          const missing = await missingTexts(page, [
            t("Szobában", "In room"),
            "LAN P2P",
            "P2P (QUIC)",
            t("Sync Háló", "Sync Mesh"),
            t("Ez a gép", "This machine"),
            "Offline",
            t("Közvetlen P2P gép kapcsolat · Atlas (macOS)", "Direct P2P machine connection · Atlas (macOS)"),
            t(
              "Hitelesített Quendrial ID beszélgetés · bela@example.hu",
              "Verified Quendrial ID chat · bela@example.hu",
            ),
            t("Helyi névjegy beszélgetés · Csilla", "Local contact chat · Csilla"),
            t("AI Agent csatorna · OLLAMA (tiny) · Atlas", "AI Agent channel · OLLAMA (tiny) · Atlas"),
            t("Nyílt szoba", "Public room"),
            t("Zárt szoba", "Private room"),
            t("Murrowen P2P Csapatmunka", "Murrowen P2P Collaboration"),
            t("Szinkron kész (0 gép elérve, 0 új üzenet).", "Sync done (0 peers, 0 new messages)."),
            t("P2P kész", "P2P ready"),
            t("Helyi profil", "Local profile"),
            "Quendrial ID ✓",
            t("P2P érkezett", "Received P2P"),
            "Sync",
            t("Kézbesítve: Atlas", "Delivered to: Atlas"),
            t("Gép", "Device"),
            t("Ismeretlen", "Unknown"),
            t("Helyi", "Local"),
            t("Partner", "Peer"),
            t("huge.bin túl nagy (>32 MB); használd a Feldragone ablakot.", "huge.bin exceeds 32 MB; use Feldragone."),
            t("Mentés", "Save"),
            t("Mentés másként (.md)", "Save As (.md)"),
            t("Visszavonás", "Undo"),
            t("Törlés", "Clear"),
            "PNG",
            t("+ Aktív Varmello mappa csatolása", "+ Attach active Varmello folder"),
          ]);
          check(missing.length === 0, `${language}: never shown: ${missing.join(" | ")}`);
          check(problems.length === 0, `${language}: page problems: ${problems.join("; ")}`);
          await context.close();

          // No channel: the empty pane and the default user label; a phone shows "More"; the
          // mobile host's bubble switch.
          const empty = await openPage(browser, kDesktop, [acceptedTerms, recordTexts]);
          await empty.page.route("**/api/talk/channels", (route) =>
            route.request().method() === "GET" ? route.fulfill({ json: [] }) : route.fallback(),
          );
          await routeDirectory(empty.page, { self: { display_name: "" } });
          await openChatView(empty.page, service, { ready: "chat-empty" });
          await until(
            empty.page,
            (wanted) => document.querySelector("[data-testid=chat-self] strong")?.textContent === wanted,
            t("Felhasználó", "User"),
            "the own card does not default the user label",
          );
          const emptyMissing = await missingTexts(empty.page, [
            t(
              "Válassz egy szobát, gépet, Quendrial ID felhasználót vagy AI agentet.",
              "Select a room, machine, Quendrial ID user, or AI agent.",
            ),
          ]);
          check(emptyMissing.length === 0, `${language}: never shown: ${emptyMissing.join(" | ")}`);
          await empty.context.close();

          const phone = await openPage(browser, kPhone, [
            acceptedTerms,
            recordTexts,
            () => (window.QuendrialAndroid = {}),
          ]);
          await openChatView(phone.page, service, { ready: null, room: roomId });
          await phone.page.getByTestId("chat-more").click();
          await phone.page.getByTestId("chat-header-overlay").click();
          await toastSays(phone.page, t("Chat Head buborék kikapcsolva.", "Floating Chat Head disabled."));
          await phone.page.getByTestId("chat-header-overlay").click();
          await toastSays(
            phone.page,
            t(
              "Android Chat Buborékok bekapcsolva. Szükség esetén engedélyezd a rendszerbeállításokban.",
              "Android Chat Bubbles enabled. Allow bubbles in system settings if prompted.",
            ),
          );
          const phoneMissing = await missingTexts(phone.page, [t("Bővebb", "More")]);
          check(phoneMissing.length === 0, `${language}: never shown: ${phoneMissing.join(" | ")}`);
          await phone.context.close();
        } finally {
          await service.stop();
        }
      }
    },
    { group },
  );

  test(
    "chat: in the desktop shell a shown channel is marked read, the overlay switch opens the quick hub and hides the bubble, do-not-disturb hides and shows it",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("PUT", "/api/talk/notification-prefs", { bubble_enabled: false, notify_dnd: false });
        const shell = (config) => {
          if (window.top !== window) return;
          const calls = [];
          window.__shellCalls = calls;
          window.addEventListener("talk-channel-read", (event) =>
            calls.push({ command: "event:talk-channel-read", args: event.detail }),
          );
          window.__QUENDRIAL_SHELL__ = {
            async invoke(command, args) {
              calls.push({ command, args });
              if (command === "get_daemon_connection") return { url: config.url, token: config.token };
              if (command === "get_talk_overlay_state") return { bubble_visible: false, popover_visible: false };
              if (command === "get_pending_talk_bubbles") return [];
              if (command === "get_global_shortcuts")
                return { talk_hub: "Alt+Shift+Space", pellinor: "Alt+Shift+C", omberlayne: "Alt+Shift+R" };
              return null;
            },
            listen() {
              return () => {};
            },
            emit() {},
          };
        };
        const config = { url: service.baseUrl, token: service.token };
        const { context, page } = await openPage(browser, kDesktop, [
          acceptedTerms,
          recordTexts,
          { content: `(${shell})(${JSON.stringify(config)})` },
        ]);
        await openChatView(page, service);
        const calls = () => page.evaluate(() => window.__shellCalls.map((c) => ({ command: c.command, args: c.args })));
        const channelId = await page.locator("[data-testid=chat-room]").first().getAttribute("data-id");
        await until(
          page,
          (id) => window.__shellCalls.some((c) => c.command === "mark_talk_channel_read" && c.args?.channelId === id),
          channelId,
          "the shown channel was not marked read",
        );
        const seen = await calls();
        const at = (command) => seen.findIndex((c) => c.command === command && c.args?.channelId === channelId);
        check(
          seen.some(
            (c) => c.command === "set_talk_active_view" && c.args.active === true && c.args.channelId === channelId,
          ),
          "the shell was not told the shown channel",
        );
        check(at("clear_pending_talk_bubble") >= 0, "the channel's pending bubble was not cleared");
        check(
          at("event:talk-channel-read") >= 0 && at("event:talk-channel-read") < at("mark_talk_channel_read"),
          "the page was not told of the read channel before the shell",
        );

        // The overlay opens with the bubble enabled again, then hides.
        await page.getByTestId("chat-overlay-switch").click();
        await toastSays(page, "Floating Chat Heads opened.");
        let after = await calls();
        check(
          after.some((c) => c.command === "open_talk_quick_hub" && c.args?.tab === "chat"),
          "the quick hub was not opened on its chat tab",
        );
        check(
          (await page.evaluate(() => localStorage.getItem("qv_mobile_orb_hidden"))) === null,
          "the orb's hidden mark was kept",
        );
        const prefs = (await service.call("GET", "/api/talk/notification-prefs")).json;
        check(
          prefs.bubble_enabled === true && prefs.notify_dnd === false,
          `the bubble was not enabled: ${JSON.stringify(prefs)}`,
        );
        await page.getByTestId("chat-overlay-switch").click();
        await toastSays(page, "Floating Chat Heads hidden.");
        const hides = (list) => list.filter((c) => c.command === "hide_talk_bubble").length;
        after = await calls();
        check(hides(after) === 1, `the bubble was hidden ${hides(after)} times`);
        check(
          (await page.evaluate(() => localStorage.getItem("qv_mobile_orb_hidden"))) === "1",
          "the orb was not marked hidden",
        );

        // Do-not-disturb hides the bubble; turned off with the bubble enabled it shows it.
        await page.getByTestId("chat-dnd-switch").click();
        await until(
          page,
          () => window.__shellCalls.filter((c) => c.command === "hide_talk_bubble").length === 2,
          null,
          "do-not-disturb did not hide the bubble",
        );
        await page.getByTestId("chat-dnd-switch").click();
        await until(
          page,
          () => window.__shellCalls.some((c) => c.command === "show_talk_bubble"),
          null,
          "ending do-not-disturb did not show the bubble",
        );

        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
