// The desktop shell's two chat windows against the real service, with a stand-in for the shell
// that records its commands and can raise its events: the bubble (heads from arriving messages,
// each counted once and never one of this machine, dismissed and back, a head opening the
// popover on its room, the window sizes it asks for, a drag that moves and snaps instead of
// clicking, the screenshot menu) and the popover (an unknown tab opens the chat, a reply in the
// interface language's time, the shell's room and tab events, a room made from the rooms tab,
// the header's buttons). Run with `--only chat-overlay`.
import { acceptedTerms, addApiCalls, poll, setLook, startService } from "./service.mjs";

const kBubble = { width: 420, height: 520 };
const kPopover = { width: 420, height: 640 };

/** The shell's stand-in: commands recorded in `window.__shellCalls`, event handlers kept so that
 *  `window.__shellRaise(event, payload)` can call them. */
const fakeShell = (config) => {
  if (window.top !== window) return;
  const calls = [];
  const handlers = {};
  window.__shellCalls = calls;
  window.__shellRaise = (event, payload) => (handlers[event] ?? []).forEach((handler) => handler(payload));
  window.__QUENDRIAL_SHELL__ = {
    async invoke(command, args) {
      calls.push({ command, args });
      if (command === "get_daemon_connection") return { url: config.url, token: config.token };
      if (command === "get_talk_overlay_state") return { bubble_visible: true, popover_visible: false };
      if (command === "get_pending_talk_bubbles") return config.pending ?? [];
      if (command === "get_global_shortcuts") return { talk_hub: "Alt+Shift+Space" };
      return null;
    },
    listen(event, handler) {
      (handlers[event] ??= []).push(handler);
      return () => {
        handlers[event] = handlers[event].filter((h) => h !== handler);
      };
    },
    emit() {},
  };
};

export function registerChatOverlayTests({ test, check, until, openPage, serviceBinary, dist }) {
  const group = "chat-overlay";

  async function openWindow(browser, service, mode, viewport, extra = {}, query = "") {
    const config = { url: service.baseUrl, token: service.token, ...extra };
    const opened = await openPage(browser, viewport, [
      acceptedTerms,
      { content: `(${fakeShell})(${JSON.stringify(config)})` },
    ]);
    await opened.page.goto(`${service.baseUrl}/?mode=${mode}${query}&token=${service.token}`);
    const calls = () =>
      opened.page.evaluate(() => window.__shellCalls.map((c) => ({ command: c.command, args: c.args })));
    const raise = (event, payload) => opened.page.evaluate(([e, p]) => window.__shellRaise(e, p), [event, payload]);
    return { ...opened, calls, raise };
  }

  async function room(service, name) {
    const made = await service.call("POST", "/api/talk/channels", { name, topic: "", visibility: "public" });
    check(made.status === 200 || made.status === 201, `the room ${name} was not made: ${made.status} ${made.text}`);
    return made.json;
  }

  test(
    "chat-overlay: the bubble counts arriving messages once, dismisses and brings back a head, opens the popover on it, moves by drag and opens the screenshot menu",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("POST", "/api/terms/accept", {});
        const ops = await room(service, "Ops");
        const own = (await service.call("GET", "/api/talk/unread-summary?since_ms=0")).json.local_node_id;
        check(typeof own === "string" && own !== "", `the summary names no node of this machine: ${own}`);
        const { context, page, problems, calls, raise } = await openWindow(browser, service, "talk-bubble", kBubble);
        await page.getByTestId("talk-bubble-orb").waitFor();
        check(
          (await page.evaluate(() => document.documentElement.dataset.overlay)) === "transparent",
          "the bubble's page is not a transparent overlay",
        );
        await until(
          page,
          () => window.__shellCalls.some((c) => c.command === "get_global_shortcuts"),
          null,
          "the bubble did not ask for the hub shortcut",
        );
        await until(
          page,
          () => document.querySelector("[data-testid=talk-bubble-orb]")?.title.includes("Alt+Shift+Space"),
          null,
          "the orb's tooltip does not name the hub shortcut",
        );

        const message = (id, device) => ({
          id,
          channel_id: ops.id,
          sender: "Anna",
          body: `hello ${id}`,
          sender_device_id: device,
          created_at_ms: Date.now(),
        });
        const heads = () => page.getByTestId("talk-bubble-head").count();
        const headCount = () => page.getByTestId("talk-bubble-head-count").first().textContent();
        // One message seen twice (the socket and the shell) and one of this machine: counted once.
        await raise("talk-incoming-message", message("m1", "node_anna"));
        await raise("talk-incoming-message", message("m1", "node_anna"));
        await raise("talk-incoming-message", message("m2", own));
        await until(
          page,
          () => document.querySelectorAll("[data-testid=talk-bubble-head]").length === 1,
          null,
          "no head for the room with an unread message",
        );
        check((await headCount()) === "1", `the head counts ${await headCount()}, one expected`);
        check(
          (await page.getByTestId("talk-bubble-head").getAttribute("data-channel")) === ops.id,
          "the head is not the room's",
        );
        await until(
          page,
          () =>
            window.__shellCalls.some(
              (c) => c.command === "set_talk_bubble_expanded" && c.args.extraHeight === 70 && c.args.headCount === 1,
            ),
          null,
          "the window was not asked to grow for one head (58 × 1 + 12)",
        );

        // Dismissed, the head goes and its room is read; a new message brings it back.
        // Its dismiss corner shows while the pointer is over the head.
        await page.getByTestId("talk-bubble-head").hover();
        await page.getByTestId("talk-bubble-dismiss").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=talk-bubble-head]").length === 0,
          null,
          "the dismissed head stayed",
        );
        // The head may go before the shell is told: the call is waited for, not read at once.
        await until(
          page,
          (id) => window.__shellCalls.some((c) => c.command === "mark_talk_channel_read" && c.args.channelId === id),
          ops.id,
          "dismissing did not mark the room read",
        );
        check((await heads()) === 0 && (await page.getByTestId("talk-bubble-badge").count()) === 0, "a count stayed");
        await raise("talk-incoming-message", message("m3", "node_anna"));
        await until(
          page,
          () => document.querySelectorAll("[data-testid=talk-bubble-head]").length === 1,
          null,
          "a new message did not bring the dismissed room back",
        );

        // A click on the head opens the popover on the room and clears its count.
        await page.getByTestId("talk-bubble-head").locator("button.bubble-head").click();
        await until(
          page,
          () => window.__shellCalls.some((c) => c.command === "toggle_talk_popover" && c.args.channelId !== null),
          null,
          "the head did not open the popover",
        );
        const toggles = (await calls()).filter((c) => c.command === "toggle_talk_popover");
        check(toggles.at(-1).args.channelId === ops.id, `the popover opened on ${JSON.stringify(toggles.at(-1))}`);
        await until(
          page,
          () => document.querySelectorAll("[data-testid=talk-bubble-head]").length === 0,
          null,
          "the opened room kept its head",
        );

        // A press that travels 2 px is a click; 6 px moves the window and snaps it, without a click.
        const orb = await page.getByTestId("talk-bubble-orb").boundingBox();
        const cx = orb.x + orb.width / 2;
        const cy = orb.y + orb.height / 2;
        const before = (await calls()).length;
        await page.mouse.move(cx, cy);
        await page.mouse.down();
        await page.mouse.move(cx + 6, cy + 1);
        await page.mouse.up();
        await until(
          page,
          () => window.__shellCalls.some((c) => c.command === "snap_talk_bubble_to_edge"),
          null,
          "a drag did not snap the bubble to the edge",
        );
        const dragged = (await calls()).slice(before);
        check(
          dragged.some((c) => c.command === "move_talk_bubble_by" && c.args.dx === 6 && c.args.dy === 1),
          `the drag did not move the window by 6, 1: ${JSON.stringify(dragged)}`,
        );
        check(
          !dragged.some((c) => c.command === "toggle_talk_popover" || c.command === "open_talk_quick_hub"),
          `the drag's release clicked the orb: ${JSON.stringify(dragged)}`,
        );
        const beforeClick = (await calls()).length;
        await page.mouse.move(cx, cy);
        await page.mouse.down();
        await page.mouse.move(cx + 2, cy);
        await page.mouse.up();
        await until(
          page,
          (from) => window.__shellCalls.slice(from).some((c) => c.command === "open_talk_quick_hub"),
          beforeClick,
          "a 2 px press did not open the quick hub",
        );
        check(
          !(await calls()).slice(beforeClick).some((c) => c.command === "move_talk_bubble_by"),
          "a 2 px press moved the window",
        );

        // The screenshot menu asks for its room and closes with Escape.
        await page.getByTestId("talk-bubble-shot").click();
        await page.getByTestId("talk-bubble-menu").waitFor();
        await until(
          page,
          () =>
            window.__shellCalls.some(
              (c) => c.command === "set_talk_bubble_expanded" && c.args.extraHeight === 136 && c.args.menuOpen === true,
            ),
          null,
          "the window was not asked to grow for the menu",
        );
        await page.keyboard.press("Escape");
        await page.getByTestId("talk-bubble-menu").waitFor({ state: "detached" });

        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "chat-overlay: the popover opens the chat for an unknown tab, replies with the time in Hungarian, follows the shell's room and tab, makes a room and closes through the shell",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "hu", theme: "dark" });
        await service.call("POST", "/api/terms/accept", {});
        const ops = await room(service, "Ops");
        const plans = await room(service, "Tervek");
        const { context, page, problems, calls, raise } = await openWindow(
          browser,
          service,
          "talk-popover",
          kPopover,
          {},
          `&channel=${ops.id}&tab=nonsense`,
        );
        await page.getByTestId("talk-popover").waitFor();
        await until(
          page,
          () => document.querySelector("[data-testid=talk-popover-title]")?.textContent === "#Ops",
          null,
          "the popover did not open the room it was given",
        );
        check(
          (await page.getByTestId("talk-popover-tab-chat").getAttribute("aria-selected")) === "true",
          "an unknown tab did not open the chat",
        );
        await page.getByTestId("talk-popover-empty").waitFor();

        await page.getByTestId("talk-popover-draft").fill("Szia a popoverből");
        await page.getByTestId("talk-popover-draft").press("Enter");
        await poll(
          async () =>
            (await service.call("GET", `/api/talk/channels/${ops.id}/messages`)).json.some(
              (m) => m.body === "Szia a popoverből",
            ),
          "the reply did not reach the service",
        );
        const stored = (await service.call("GET", `/api/talk/channels/${ops.id}/messages`)).json.find(
          (m) => m.body === "Szia a popoverből",
        );
        const expected = new Date(stored.created_at_ms).toLocaleTimeString("hu-HU", {
          hour: "2-digit",
          minute: "2-digit",
        });
        await until(
          page,
          (time) =>
            [...document.querySelectorAll("[data-testid=talk-popover-message][data-mine='1'] small")].some((small) =>
              small.textContent.includes(time),
            ),
          expected,
          `the reply does not show its time as ${expected}`,
        );
        const shownTime = await page
          .locator("[data-testid=talk-popover-message][data-mine='1'] small")
          .first()
          .textContent();
        check(!/AM|PM/.test(shownTime), `the time reads ${shownTime} on a Hungarian page`);

        // The shell's room and tab events.
        await raise("talk-popover-channel", { channelId: plans.id });
        await until(
          page,
          () => document.querySelector("[data-testid=talk-popover-title]")?.textContent === "#Tervek",
          null,
          "the shell's room event did not select the room",
        );
        await raise("talk-popover-tab", { tab: "rooms" });
        await page.getByTestId("talk-popover-rooms").waitFor();
        await raise("talk-popover-tab", { tab: "nonsense" });
        check(await page.getByTestId("talk-popover-rooms").isVisible(), "an unknown tab event left the rooms tab");

        // A room made from the rooms tab opens in the chat tab.
        await page.getByTestId("talk-popover-new-room").click();
        await page.getByTestId("talk-popover-room-name").fill("Gyors");
        await page.getByTestId("talk-popover-room-create").click();
        await until(
          page,
          () => document.querySelector("[data-testid=talk-popover-title]")?.textContent === "#Gyors",
          null,
          "the new room was not opened",
        );
        check(
          (await page.getByTestId("talk-popover-tab-chat").getAttribute("aria-selected")) === "true",
          "the new room did not show the chat tab",
        );
        const made = (await service.call("GET", "/api/talk/channels")).json.find((c) => c.name === "Gyors");
        check(made?.visibility === "public", `the new room was stored as ${JSON.stringify(made)}`);

        // The header: open in the main window on the shown room, close through the shell.
        await page.getByTestId("talk-popover-open").click();
        await page.getByTestId("talk-popover-close").click();
        await until(
          page,
          () => window.__shellCalls.some((c) => c.command === "toggle_talk_popover"),
          null,
          "closing did not go through the shell",
        );
        const seen = await calls();
        check(
          seen.some((c) => c.command === "open_talk_channel_in_main" && c.args.channelId === made.id),
          `the main window was not asked for the room: ${JSON.stringify(seen.filter((c) => c.command.includes("main")))}`,
        );
        check(
          seen.some((c) => c.command === "toggle_talk_popover" && c.args.channelId === null),
          "closing named a room",
        );
        check(
          seen.some((c) => c.command === "mark_talk_channel_read" && c.args.channelId === plans.id),
          "the room the shell chose was not marked read",
        );

        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
