// Keyboard and assistive-technology checks of the page against its own service: Tab reaches the
// frame's controls and the commander's function-key bar while the file commander is shown (its
// keys act only in its panes), dialogs take the focus, keep it and give it back, axe-core finds no
// critical or serious violation on the module pages nor in a dialog of each, and the pages fit
// tablet and phone widths. Run with `--only a11y` (CTest web_e2e_a11y); the axe walk at a tablet's
// and a phone's size with `--only a11y-tablet` and `--only a11y-phone` (web_e2e_a11y_tablet,
// web_e2e_a11y_phone).
import { createRequire } from "node:module";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";
import { layoutProblems, sidewaysProblems } from "./layout-check.mjs";

// Evaluated through the browser's debugging protocol, which the page's content policy leaves alone.
const kAxeScript = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// The module pages axe-core checks: every module of the registry.
const kAxeModules = [
  "varmello",
  "brindlet",
  "drives",
  "lintorve",
  "tessorin",
  "haldervinor",
  "wendolary",
  "omberlayne",
  "pellinor",
  "ruvellan",
  "sync",
  "vault",
  "astrevina",
  "murrowen",
  "corvastine",
  "thaddrien",
  "benthalursia",
  "tollevarmiquen",
  "jorrimund",
  "ustervane",
  "kelvastrope",
  "gantrell",
  "draevolinth",
  "ysmerwood",
  "palquinder",
  "skarvel",
  "hub",
];

/** Opens one dialog over the module page: `keys` are pressed, or `click` presses a control of the
 *  page (a selector, or a step of its own); `dialog` is the dialog's selector. On a phone, whose
 *  header leaves the frame's buttons to the "More" drawer and whose views show one pane at a
 *  time, `phone` names the controls pressed in turn instead (or is a step of its own). */
const kFramePalette = { keys: "Control+Shift+P", dialog: ".palette" };
const kFrameAbout = {
  click: "[data-testid=about]",
  phone: ["[data-testid=more]", "[data-testid=drawer-about]"],
  dialog: "[data-testid=about-modal]",
};
const kFrameHelp = {
  click: "[data-testid=help]",
  phone: ["[data-testid=more]", "[data-testid=drawer-help]"],
  dialog: "[data-testid=help-modal]",
};
const kFrameDeck = { click: "[data-testid=deck-button]", dialog: "[data-testid=control-deck]" };
const kFrameClipboard = { keys: "Control+Shift+V", dialog: "[data-testid=quick-clipboard] [role=dialog]" };

// One open dialog per module: its own where the module opens one from its page, else one of the
// frame's (the palette, about, help, the deck, the quick clipboard) over the module's page.
const kAxeDialogs = {
  varmello: { click: "[data-testid=open-compare]", dialog: "[data-testid=dialog-compare]" },
  brindlet: kFramePalette,
  drives: { click: "[data-testid=dv-machine-edit]", dialog: "[data-testid=dv-machine-dialog]" },
  // the editor names no dialog of its own on its first page (its file picker is the one below)
  lintorve: kFrameHelp,
  tessorin: { click: "[data-testid=es-new-stamp]", dialog: "[data-testid=es-sig-dialog]" },
  haldervinor: {
    click: "[data-testid=pj-task-new]",
    // the phone shows the project list first, and the detailed task behind the project's "More"
    phone: [
      "[data-testid=pj-tree-row][data-name='Axe project'] .pj-tree-main",
      "[data-testid=pj-more]",
      "[data-testid=pj-task-new]",
    ],
    dialog: "[data-testid=pj-task-dialog]",
  },
  wendolary: {
    click: "[data-testid=nt-card][data-title='Axe note'] .nt-card-head strong",
    dialog: "[data-testid=nt-editor]",
  },
  omberlayne: kFrameAbout,
  pellinor: kFrameHelp,
  ruvellan: { click: "[data-testid=ru-new]", dialog: "[data-testid=ru-studio]" },
  sync: kFrameDeck,
  vault: kFrameClipboard,
  astrevina: kFramePalette,
  murrowen: {
    click: async (page, seeded) => {
      await page.locator(`[data-testid=chat-room][data-id='${seeded.room}']`).click({ timeout: 15_000 });
      await page.getByTestId("chat-members-open").click({ timeout: 15_000 });
    },
    // the phone shows the room's header behind its "More" switch
    phone: async (page, seeded) => {
      await page.locator(`[data-testid=chat-room][data-id='${seeded.room}']`).click({ timeout: 15_000 });
      await page.getByTestId("chat-more").click({ timeout: 15_000 });
      await page.getByTestId("chat-members-open").click({ timeout: 15_000 });
    },
    dialog: "[data-testid=chat-members-dialog]",
  },
  corvastine: kFrameAbout,
  thaddrien: kFrameHelp,
  benthalursia: { click: "[data-testid=contacts-new-person]", dialog: "[data-testid=contacts-person-editor]" },
  tollevarmiquen: { click: "[data-testid=organigram-add]", dialog: "[data-testid=organigram-member-dialog]" },
  jorrimund: kFrameDeck,
  ustervane: { click: "[data-testid=md-register-open]", dialog: "[data-testid=md-register]" },
  kelvastrope: { click: "[data-testid=mon-edit-self]", dialog: "[data-testid=mon-machine-dialog]" },
  gantrell: kFrameClipboard,
  draevolinth: { click: "[data-testid=cn-add]", dialog: "[data-testid=cn-form-dialog]" },
  ysmerwood: kFrameClipboard,
  palquinder: { click: "[data-testid=aq-output-pick]", dialog: "[data-testid=file-picker]" },
  skarvel: kFramePalette,
  hub: kFrameAbout,
};

const kDesktop = { width: 1320, height: 840 };

export function registerA11yTests({ test: anyTest, check, until, openPage, artifacts, serviceBinary, dist }) {
  // These checks run as a group of their own (`--only a11y`, CTest web_e2e_a11y).
  const test = (name, fn) => anyTest(name, fn, { group: "a11y" });

  /** Presses Tab until the focus comes back round; answers a description of each stop. */
  const tabStops = async (page, limit = 200) => {
    const stops = [];
    for (let i = 0; i < limit; i++) {
      await page.keyboard.press("Tab");
      const stop = await page.evaluate(() => {
        const element = document.activeElement;
        if (!element || element === document.body) return null;
        element.dataset.a11yStop ??= String(Math.random());
        return {
          id: element.dataset.a11yStop,
          rail: element.closest(".rail") !== null,
          pane: element.closest(".fc-body") !== null,
          fkey: element.closest("[data-testid=fkeys]") !== null ? element.dataset.testid : null,
          label: element.getAttribute("aria-label") ?? element.getAttribute("title") ?? element.textContent?.trim(),
        };
      });
      if (stop && stops.some((seen) => seen.id === stop.id)) break;
      stops.push(stop);
    }
    return stops;
  };

  test("a11y: Tab reaches the frame while the commander is shown; its keys act in its panes", async ({ browser }) => {
    const service = await startService(serviceBinary, dist);
    try {
      const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("commander").waitFor({ timeout: 15_000 });
      await page.locator('[data-testid=pane-left][data-loading="0"]').waitFor();
      const stops = (await tabStops(page)).filter(Boolean);
      check(stops.length >= 40, `Tab reached only ${stops.length} controls`);
      check(
        stops.some((stop) => stop.rail),
        "Tab never reaches the app rail",
      );
      check(
        stops.some((stop) => stop.pane),
        "Tab never reaches the commander's file list",
      );
      // every button of the function-key bar, before the file list (where Tab switches panes)
      const barButtons = await page.locator("[data-testid=fkeys] button").count();
      const barStops = stops.filter((stop) => stop.fkey);
      check(
        barButtons >= 10 && barStops.length === barButtons,
        `Tab reaches ${barStops.length} of the ${barButtons} buttons of the function-key bar`,
      );
      check(
        stops.findIndex((stop) => stop.fkey) < stops.findIndex((stop) => stop.pane),
        "Tab reaches the function-key bar only after the file list, where Tab switches panes",
      );

      // Enter and Space press a rail button
      const ids = await page
        .locator(".rail-list [data-rail-id]")
        .evaluateAll((buttons) =>
          buttons.filter((b) => !b.classList.contains("active")).map((b) => b.getAttribute("data-rail-id")),
        );
      check(ids.length >= 2, `the rail has ${ids.length} other modules`);
      await page.locator(`.rail-list [data-rail-id="${ids[0]}"]`).focus();
      await page.keyboard.press("Enter");
      await until(
        page,
        (id) => document.querySelector(`.rail-list [data-rail-id="${id}"]`)?.classList.contains("active"),
        ids[0],
        `Enter on the rail button of ${ids[0]} did not open it`,
        10_000,
      );
      await page.locator(`.rail-list [data-rail-id="varmello"]`).focus();
      await page.keyboard.press(" ");
      await page.getByTestId("commander").waitFor({ timeout: 10_000 });

      // In the file list, Tab switches panes and the focus follows
      await page.locator("[data-testid=pane-left] [data-testid=fc-body]").click({ position: { x: 40, y: 8 } });
      const side = () => page.getByTestId("commander").getAttribute("data-active-side");
      check((await side()) === "left", "clicking the left pane's list did not make it active");
      await page.keyboard.press("Tab");
      check((await side()) === "right", "Tab in the file list did not switch panes");
      check(
        await page.evaluate(() => document.activeElement?.closest("[data-testid=pane-right] .fc-body") !== null),
        "the focus did not follow to the right pane",
      );
      await page.keyboard.press("Tab");
      check((await side()) === "left", "Tab did not switch back");
      // a function key acts with the focus in the panes
      await page.keyboard.press("F7");
      await page.locator("[role=dialog]").waitFor({ timeout: 10_000 });
      await page.keyboard.press("Escape");
      await page.locator("[role=dialog]").waitFor({ state: "detached", timeout: 10_000 });

      // Shift+Tab from the file list comes to the function-key bar; Enter on its button acts
      await page.locator("[data-testid=pane-left] [data-testid=fc-body]").focus();
      let reached = null;
      for (let i = 0; i < 20 && !reached; i++) {
        await page.keyboard.press("Shift+Tab");
        reached = await page.evaluate(() =>
          document.activeElement?.closest("[data-testid=fkeys]") ? document.activeElement.dataset.testid : null,
        );
      }
      check(reached !== null, "Shift+Tab from the file list never reaches the function-key bar");
      await page.getByTestId("fkey-mkdir").focus();
      await page.keyboard.press("Enter");
      await page.getByTestId("dialog-mkdir").waitFor({ timeout: 10_000 });
      await context.close();
    } finally {
      await service.stop();
    }
  });

  /** Whether the focus is inside the element matched by `selector`. */
  const focusIn = (page, selector) =>
    page.evaluate((sel) => document.activeElement?.closest(sel) !== null && document.activeElement !== null, selector);

  /** Tab and Shift+Tab keep the focus inside the dialog; Escape closes it and the focus goes back. */
  const checkDialog = async (page, selector, opener, what) => {
    await page.locator(selector).waitFor({ timeout: 10_000 });
    await until(
      page,
      (sel) => document.activeElement?.closest(sel) != null,
      selector,
      `${what} did not take the focus`,
      10_000,
    );
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      check(await focusIn(page, selector), `${key} took the focus out of ${what}`);
    }
    for (let i = 0; i < 40; i++) await page.keyboard.press("Shift+Tab");
    check(await focusIn(page, selector), `Shift+Tab took the focus out of ${what}`);
    await page.keyboard.press("Escape");
    await page.locator(selector).waitFor({ state: "detached", timeout: 10_000 });
    await until(
      page,
      (sel) => document.activeElement?.matches(sel) === true,
      opener,
      `closing ${what} did not give the focus back to ${opener}`,
      10_000,
    );
  };

  test("a11y: dialogs, the command palette, the quick clipboard and the phone drawer take the focus, keep it and give it back", async ({
    browser,
  }) => {
    const service = await startService(serviceBinary, dist);
    try {
      const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("commander").waitFor({ timeout: 15_000 });
      await page.locator('[data-testid=pane-left][data-loading="0"]').waitFor();
      const list = "[data-testid=pane-left] [data-testid=fc-body]";
      await page.locator(list).focus();

      // the commander's own dialog (new folder)
      await page.keyboard.press("F7");
      await checkDialog(page, "[role=dialog]", list, "the new-folder dialog");

      // the command palette: a second Tab keeps the focus and Escape still closes it
      await page.keyboard.press("Control+Shift+P");
      await checkDialog(page, ".palette", list, "the command palette");

      // a dialog of the frame opened from a button
      await page.getByTestId("about").focus();
      await page.keyboard.press("Enter");
      await checkDialog(page, "[data-testid=about-modal]", "[data-testid=about]", "the About dialog");

      // the control deck: its search field takes the focus, Tab stays in the deck
      await page.getByTestId("deck-button").focus();
      await page.keyboard.press("Enter");
      await checkDialog(page, "[data-testid=control-deck]", "[data-testid=deck-button]", "the control deck");

      // the quick clipboard over the module, opened by its shortcut from the file list
      await page.locator(list).focus();
      await page.keyboard.press("Control+Shift+V");
      await checkDialog(page, "[data-testid=quick-clipboard] [role=dialog]", list, "the quick clipboard");
      await context.close();

      // the "More" drawer of the phone layout's bottom navigation
      const phone = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms]);
      await phone.page.goto(`${service.baseUrl}/?token=${service.token}`);
      await phone.page.getByTestId("more").focus({ timeout: 15_000 });
      await phone.page.keyboard.press("Enter");
      await checkDialog(phone.page, ".drawer", "[data-testid=more]", "the phone navigation's drawer");
      await phone.context.close();
    } finally {
      await service.stop();
    }
  });

  test("a11y: the settings, board, task, chat task, signature, promote, channel and automation dialogs keep the focus and give it back", async ({
    browser,
  }) => {
    const service = addApiCalls(await startService(serviceBinary, dist));
    try {
      await setLook(service, { language: "en", theme: "light" });
      const project = (await service.call("POST", "/api/projects", { name: "Focus" })).json;
      await service.call("POST", `/api/projects/${project.id}/tasks`, { title: "Keyboard task" });
      const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);

      // the settings from the header's button
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("commander").waitFor({ timeout: 15_000 });
      const settings = ".header button[title=Settings]";
      await page.locator(settings).focus();
      await page.keyboard.press("Enter");
      await checkDialog(page, "[data-testid=settings-modal]", settings, "the settings");

      // the board editor and the task dialogue of the projects
      await page.goto(`${service.baseUrl}/?app=haldervinor&token=${service.token}`);
      const card = "[data-testid=pj-card][data-title='Keyboard task']";
      await page.locator(card).waitFor({ timeout: 15_000 });
      await page.getByTestId("pj-board-edit").focus();
      await page.keyboard.press("Enter");
      await checkDialog(page, "[data-testid=pj-board-editor]", "[data-testid=pj-board-edit]", "the board editor");
      await page.getByTestId("pj-task-new").focus();
      await page.keyboard.press("Enter");
      await checkDialog(page, "[data-testid=pj-task-dialog]", "[data-testid=pj-task-new]", "the task dialogue");

      // the chat composer's task dialog, opened from a task chip of a message
      const room = (await service.call("POST", "/api/talk/channels", { name: "Keyboard room" })).json;
      await service.call("POST", `/api/talk/channels/${room.id}/messages`, {
        sender: "me",
        kind: "text",
        body: 'Look at #"Keyboard task"',
      });
      await page.goto(`${service.baseUrl}/?app=murrowen&token=${service.token}`);
      await page.locator(`[data-testid=chat-room][data-id='${room.id}']`).click({ timeout: 15_000 });
      const chip = "[data-testid=chat-chip][data-name='Keyboard task']";
      await page.locator(chip).focus({ timeout: 15_000 });
      await page.keyboard.press("Enter");
      await checkDialog(page, "[data-testid=chat-task-dialog]", chip, "the chat's task dialog");

      // the signature dialog of the e-signatures
      await page.goto(`${service.baseUrl}/?app=tessorin&token=${service.token}`);
      await page.getByTestId("tessorin-view").waitFor({ timeout: 15_000 });
      await page.getByTestId("es-new-stamp").click();
      // The create button opened the dialog over the gallery; it is opened again from there.
      await page.getByTestId("es-sig-dialog").waitFor({ timeout: 15_000 });
      await page.keyboard.press("Escape");
      await page.getByTestId("es-sig-dialog").waitFor({ state: "detached" });
      await page.getByTestId("es-stamp-create").focus();
      await page.keyboard.press("Enter");
      await checkDialog(page, "[data-testid=es-sig-dialog]", "[data-testid=es-stamp-create]", "the signature dialog");

      // the note editor over the notes keeps the focus and closes on Escape; the promote dialogue
      await service.call("POST", "/api/notes", { title: "Keyboard note", body: "text" });
      await page.goto(`${service.baseUrl}/?app=wendolary&token=${service.token}`);
      const note = "[data-testid=nt-card][data-title='Keyboard note']";
      await page.locator(`${note} .nt-card-head strong`).click({ timeout: 15_000 });
      await page.getByTestId("nt-editor").waitFor({ timeout: 15_000 });
      await until(
        page,
        () => document.activeElement?.closest("[data-testid=nt-editor]") != null,
        null,
        "the note editor did not take the focus",
        10_000,
      );
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press(i % 3 === 2 ? "Tab" : "Shift+Tab");
        check(await focusIn(page, "[data-testid=nt-editor]"), "Tab took the focus out of the note editor");
      }
      await page.keyboard.press("Escape");
      await page.getByTestId("nt-editor").waitFor({ state: "detached", timeout: 10_000 });
      const promote = `${note} [data-testid=nt-card-promote]`;
      await page.locator(promote).focus();
      await page.keyboard.press("Enter");
      await checkDialog(page, "[data-testid=nt-promote-dialog]", promote, "the promote dialogue");

      // the connectors' channel form and the automations' studio
      await page.goto(`${service.baseUrl}/?app=draevolinth&token=${service.token}`);
      const telegram = "[data-testid=cn-provider-telegram]";
      await page.locator(telegram).focus({ timeout: 15_000 });
      await page.keyboard.press("Enter");
      await checkDialog(page, "[role=dialog]:has([data-testid=cn-form])", telegram, "the channel form");
      await page.goto(`${service.baseUrl}/?app=ruvellan&token=${service.token}`);
      const recipe = "[data-testid=ru-recipe][data-recipe=daily_note]";
      await page.locator(recipe).focus({ timeout: 15_000 });
      await page.keyboard.press("Enter");
      await checkDialog(page, "[data-testid=ru-studio]", recipe, "the automation studio");
      await context.close();
    } finally {
      await service.stop();
    }
  });

  test("palette: finds modules by their titles in the interface's language", async ({ browser }) => {
    const service = addApiCalls(await startService(serviceBinary, dist));
    try {
      for (const [language, query, command] of [
        ["en", "notes", "cmd-app-wendolary"],
        ["en", "remote desktop", "cmd-app-corvastine"],
        ["de", "laufwerke", "cmd-app-drives"],
        ["hu", "jegyzetek", "cmd-app-wendolary"],
      ]) {
        await setLook(service, { language });
        const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("commander").waitFor({ timeout: 15_000 });
        await until(
          page,
          (lang) => document.documentElement.lang.startsWith(lang),
          language,
          `the page is not in ${language}`,
        );
        await page.keyboard.press("Control+Shift+P");
        await page.locator(".palette-input").fill(query);
        const rows = await page
          .locator(".palette-row")
          .evaluateAll((items) => items.map((item) => item.getAttribute("data-command")));
        check(rows.includes(command), `"${query}" on a page in ${language} finds ${JSON.stringify(rows)}`);
        await context.close();
      }
    } finally {
      await service.stop();
    }
  });

  test("chat orb window: nothing but the orb paints in the bubble's transparent window", async ({ browser }) => {
    const service = await startService(serviceBinary, dist);
    try {
      const { context, page } = await openPage(browser, { width: 116, height: 116 }, [acceptedTerms]);
      await page.goto(`${service.baseUrl}/?mode=talk-bubble&token=${service.token}`);
      await page.getByTestId("talk-bubble-orb").waitFor({ timeout: 15_000 });
      // every layer under the window's corners, up to the document, paints nothing
      const painted = await page.evaluate(() => {
        const found = [];
        for (const [x, y] of [
          [1, 1],
          [114, 1],
          [1, 114],
          [114, 114],
        ]) {
          for (let element = document.elementFromPoint(x, y); element; element = element.parentElement) {
            const style = getComputedStyle(element);
            const clear = style.backgroundColor === "rgba(0, 0, 0, 0)" || style.backgroundColor === "transparent";
            if (!clear || style.backgroundImage !== "none")
              found.push(
                `${element.tagName.toLowerCase()}#${element.id}.${element.className} ${style.backgroundColor}`,
              );
          }
        }
        return [...new Set(found)];
      });
      check(painted.length === 0, `layers paint behind the orb: ${painted.join(", ")}`);
      await context.close();
    } finally {
      await service.stop();
    }
  });

  /** The critical and serious WCAG 2.1 A and AA violations axe-core finds on the page. */
  const axeViolations = async (page) => {
    if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(kAxeScript);
    return page.evaluate(async () => {
      const result = await window.axe.run(document, {
        runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
        resultTypes: ["violations"],
      });
      return result.violations
        .filter((violation) => violation.impact === "critical" || violation.impact === "serious")
        .flatMap((violation) =>
          violation.nodes.map((node) => ({
            rule: violation.id,
            target: node.target.join(" "),
            html: node.html.slice(0, 160),
            summary: node.failureSummary?.split("\n").slice(1, 2).join(" ").trim() ?? "",
          })),
        );
    });
  };

  // The sizes the axe walk runs at, each a test of its own group so that each has its own CTest
  // entry and they run side by side: the desktop in web_e2e_a11y, the tablet and the phone in
  // web_e2e_a11y_tablet and web_e2e_a11y_phone. The desktop is wide enough for the header's search
  // and pills to show their labels beside their names.
  const kAxeViewports = [
    {
      name: "a11y: axe-core finds no critical or serious violation on any module page, nor with one dialog of each open, in both themes",
      group: "a11y",
      viewport: { width: 1440, height: 900 },
    },
    {
      name: "axe at 768x1024: no critical or serious violation on any module page, nor with one dialog of each open, in both themes",
      group: "a11y-tablet",
      viewport: { width: 768, height: 1024 },
    },
    {
      name: "axe at 390x844: no critical or serious violation on any module page, nor with one dialog of each open, in both themes",
      group: "a11y-phone",
      viewport: { width: 390, height: 844 },
    },
  ];

  for (const { name, group, viewport } of kAxeViewports)
    anyTest(
      name,
      async ({ browser }) => {
        const size = `${viewport.width}x${viewport.height}`;
        const service = addApiCalls(await startService(serviceBinary, dist));
        try {
          // what the dialogs open on: a project with a task, a note, a chat room
          const project = (await service.call("POST", "/api/projects", { name: "Axe project" })).json;
          await service.call("POST", `/api/projects/${project.id}/tasks`, { title: "Axe task" });
          await service.call("POST", "/api/notes", { title: "Axe note", body: "text" });
          const room = (await service.call("POST", "/api/talk/channels", { name: "Axe room" })).json;
          const seeded = { room: room.id };
          // the main window, whose header carries the deck and the sync pills, shows each module
          const { context, page } = await openPage(browser, viewport, [acceptedTerms]);
          const anyDialog = "[role=dialog], .palette, [data-testid=control-deck]";
          const failures = [];
          for (const theme of ["light", "dark"]) {
            await setLook(service, { theme });
            await page.goto(`${service.baseUrl}/?token=${service.token}`);
            await page.getByTestId("commander").waitFor({ timeout: 15_000 });
            for (const id of kAxeModules) {
              await page.keyboard.press("Control+Shift+P");
              await page.locator(`.palette-row[data-command="cmd-app-${id}"]`).click({ timeout: 15_000 });
              await until(
                page,
                (module) =>
                  document.querySelector(`main.module-area[data-module="${module}"]`) !== null &&
                  document.querySelector("main.module-area [aria-busy=true]") === null &&
                  document.querySelector("main.module-area")?.children.length > 0,
                id,
                `the ${id} page did not load`,
              );
              await page.waitForLoadState("networkidle", { timeout: 3_000 }).catch(() => {});
              for (const violation of await axeViolations(page))
                failures.push(
                  `${size} ${theme} ${id}: ${violation.rule} ${violation.target} ${violation.summary} ${violation.html}`,
                );
              const { click, keys, phone, dialog } = kAxeDialogs[id];
              // a dialog that does not open at this size is a failure of its own; the walk goes on
              const opened = await (async () => {
                if (keys) await page.keyboard.press(keys);
                else if (typeof phone === "function" && viewport.width < 768) await phone(page, seeded);
                else if (phone && viewport.width < 768)
                  for (const control of phone) await page.locator(control).first().click({ timeout: 15_000 });
                else if (typeof click === "function") await click(page, seeded);
                else await page.locator(click).first().click({ timeout: 15_000 });
                await page.locator(dialog).first().waitFor({ timeout: 15_000 });
              })()
                .then(() => true)
                .catch((error) => {
                  failures.push(`${size} ${theme} ${id}: ${dialog} did not open: ${error.message.split("\n")[0]}`);
                  return false;
                });
              await page.waitForLoadState("networkidle", { timeout: 3_000 }).catch(() => {});
              if (opened)
                for (const violation of await axeViolations(page))
                  failures.push(
                    `${size} ${theme} ${id} ${dialog}: ${violation.rule} ${violation.target} ${violation.summary} ${violation.html}`,
                  );
              // Escape closes the dialog (each dialog's own test checks that); a dialog that asks
              // before closing is left by loading the page again
              await page.keyboard.press("Escape");
              const closed = await page
                .waitForFunction((selector) => document.querySelector(selector) === null, anyDialog, { timeout: 5_000 })
                .then(() => true)
                .catch(() => false);
              if (!closed) {
                await page.goto(`${service.baseUrl}/?token=${service.token}`);
                await page.getByTestId("commander").waitFor({ timeout: 15_000 });
              }
            }
          }
          writeFileSync(join(artifacts, `axe-violations-${size}.txt`), failures.join("\n") + "\n");
          check(failures.length === 0, `${failures.length} violations:\n${failures.join("\n")}`);
          await context.close();
        } finally {
          await service.stop();
        }
      },
      { group },
    );

  test("texts: states and kinds the service sends as codes read as words in the page's language", async ({
    browser,
  }) => {
    const service = addApiCalls(await startService(serviceBinary, dist));
    try {
      for (const language of ["en", "de"]) {
        await setLook(service, { language });
        const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
        const codes = [];
        for (const id of ["jorrimund", "thaddrien", "ysmerwood", "palquinder", "ustervane"]) {
          await page.goto(`${service.baseUrl}/?app=${id}&token=${service.token}`);
          await until(
            page,
            (module) =>
              document.querySelector(`main.module-area[data-module="${module}"]`) !== null &&
              document.querySelector("main.module-area [aria-busy=true]") === null &&
              document.querySelector("main.module-area select") !== null,
            id,
            `the ${id} page did not load`,
          );
          await page.waitForLoadState("networkidle", { timeout: 3_000 }).catch(() => {});
          const found = await page.evaluate(() => {
            const raw =
              /^(?:[a-z]+(?:_[a-z0-9]+)+|all|queued|running|paused|completed|failed|public|internal|restricted|confidential|cli|direct|container)$/;
            const texts = [];
            for (const option of document.querySelectorAll("main.module-area option"))
              texts.push(option.textContent.trim());
            for (const pill of document.querySelectorAll("main.module-area .jq-pill, main.module-area .ag-chip"))
              texts.push(pill.textContent.trim());
            return texts.filter((text) => raw.test(text));
          });
          codes.push(...found.map((code) => `${id}: ${code}`));
        }
        check(codes.length === 0, `a page in ${language} shows codes: ${[...new Set(codes)].join(", ")}`);
        // the records the service made itself (the default workspace, the built-in roles)
        await page.goto(`${service.baseUrl}/?app=gantrell&token=${service.token}`);
        await page.getByTestId("roles-card").first().waitFor({ timeout: 15_000 });
        const owner = language === "de" ? "Eigentümer / Admin" : "Owner / Admin";
        const names = await page.locator("[data-testid=roles-card] strong").allTextContents();
        check(names.includes(owner), `the built-in roles read ${JSON.stringify(names)} on a page in ${language}`);
        if (language === "de") {
          await page.goto(`${service.baseUrl}/?app=jorrimund&token=${service.token}`);
          const queued = page.locator('[data-testid=jq-filter] option[value="queued"]');
          await queued.waitFor({ state: "attached" });
          const text = await queued.textContent();
          // The state filter counts the jobs of each state after the word.
          check(/^In der Warteschlange \(\d+\)$/.test(text), `"queued" reads "${text}" on a German page`);
        }
        await context.close();
      }
    } finally {
      await service.stop();
    }
  });

  test("layout: at 768x1024 the main window scrolls sideways on no module, and a chat room's name keeps its column", async ({
    browser,
  }) => {
    const service = addApiCalls(await startService(serviceBinary, dist));
    try {
      const room = (await service.call("POST", "/api/talk/channels", { name: "Tablet room" })).json;
      const failures = [];
      for (const language of ["hu", "en", "de"]) {
        await setLook(service, { language });
        const { context, page } = await openPage(browser, { width: 768, height: 1024 }, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("commander").waitFor({ timeout: 15_000 });
        for (const id of kAxeModules) {
          await page.keyboard.press("Control+Shift+P");
          await page.locator(`.palette-row[data-command="cmd-app-${id}"]`).click({ timeout: 15_000 });
          await until(
            page,
            (module) =>
              document.querySelector(`main.module-area[data-module="${module}"]`) !== null &&
              document.querySelector("main.module-area [aria-busy=true]") === null &&
              document.querySelector("main.module-area")?.children.length > 0,
            id,
            `the ${id} page did not load at 768`,
          );
          await page.waitForLoadState("networkidle", { timeout: 3_000 }).catch(() => {});
          if (id === "murrowen") {
            await page.locator(`[data-testid=chat-room][data-id='${room.id}']`).click({ timeout: 15_000 });
            await page.getByTestId("chat-title").waitFor({ state: "attached", timeout: 15_000 });
            const widths = await page.evaluate(() => ({
              rooms: document.querySelector("[data-testid=chat-sidebar]")?.getBoundingClientRect().width ?? 0,
              name: document.querySelector(".chat-header-main")?.getBoundingClientRect().width ?? 0,
            }));
            if (widths.rooms < 240) failures.push(`${language} murrowen: the rooms column is ${widths.rooms} px wide`);
            if (widths.name < 160) failures.push(`${language} murrowen: the room's name is ${widths.name} px wide`);
          }
          const sideways = await page.evaluate(() => {
            const root = document.scrollingElement ?? document.documentElement;
            return root.scrollWidth - root.clientWidth;
          });
          if (sideways > 0) {
            await page.screenshot({ path: join(artifacts, `sideways-${language}-${id}-768.png`) });
            const past = await sidewaysProblems(page, "body");
            failures.push(`${language} ${id}: the window scrolls sideways by ${sideways} px: ${past.join("; ")}`);
          }
        }
        await context.close();
      }
      check(failures.length === 0, `${failures.length} problems:\n${failures.join("\n")}`);
    } finally {
      await service.stop();
    }
  });

  test("layout: every module page is usable at 390x844 and 768x1024", async ({ browser }) => {
    const service = await startService(serviceBinary, dist);
    try {
      const failures = [];
      for (const viewport of [
        { width: 390, height: 844 },
        { width: 768, height: 1024 },
      ]) {
        const { context, page } = await openPage(browser, viewport, [acceptedTerms]);
        for (const id of kAxeModules) {
          await page.goto(`${service.baseUrl}/?app=${id}&token=${service.token}`);
          await until(
            page,
            (module) =>
              document.querySelector(`main.module-area[data-module="${module}"]`) !== null &&
              document.querySelector("main.module-area [aria-busy=true]") === null &&
              document.querySelector("main.module-area")?.children.length > 0,
            id,
            `the ${id} page did not load at ${viewport.width}`,
          );
          await page.waitForLoadState("networkidle", { timeout: 3_000 }).catch(() => {});
          await page.screenshot({ path: join(artifacts, `layout-${id}-${viewport.width}.png`) });
          const problems = [
            ...(await layoutProblems(page, "main.module-area")),
            ...(await sidewaysProblems(page, "main.module-area")),
          ];
          if (id === "gantrell") {
            // a role card's name keeps its own room: no badge or button runs over it
            await page.getByTestId("roles-card").first().waitFor();
            problems.push(
              ...(await page.evaluate(() =>
                [...document.querySelectorAll("[data-testid=roles-card]")].flatMap((card) => {
                  const head = card.querySelector(".st-row");
                  const name = head?.querySelector("strong");
                  if (!head || !name) return [];
                  const own = name.getBoundingClientRect();
                  const over = [...head.children].filter((other) => {
                    if (other === name) return false;
                    const box = other.getBoundingClientRect();
                    return (
                      box.left < own.right - 1 &&
                      box.right > own.left + 1 &&
                      box.top < own.bottom - 1 &&
                      box.bottom > own.top + 1
                    );
                  });
                  const narrow =
                    own.width < 80 ? [`the name "${name.textContent}" is ${Math.round(own.width)} px wide`] : [];
                  return [...narrow, ...over.map((other) => `"${other.textContent}" runs over "${name.textContent}"`)];
                }),
              )),
            );
          }
          failures.push(...problems.map((problem) => `${id} at ${viewport.width}: ${problem}`));
        }
        await context.close();
      }
      // the commander beside the rail and under the chat orb at a tablet's width: names stay readable
      const { context, page } = await openPage(browser, { width: 768, height: 1024 }, [acceptedTerms], { orb: true });
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("commander").waitFor({ timeout: 15_000 });
      await page.locator("[data-testid=fc-row]").first().waitFor({ timeout: 15_000 });
      await page.screenshot({ path: join(artifacts, "layout-commander-orb-768.png") });
      const squeezed = await page.evaluate(() =>
        [...document.querySelectorAll(".fc-name-text")]
          .filter((name) => name.clientWidth < Math.min(name.scrollWidth, 60))
          .map((name) => `${name.textContent} (${name.clientWidth} px)`),
      );
      if (squeezed.length > 0)
        failures.push(`varmello at 768: file names squeezed: ${squeezed.slice(0, 5).join(", ")}`);
      await context.close();
      check(failures.length === 0, `${failures.length} problems:\n${failures.join("\n")}`);
    } finally {
      await service.stop();
    }
  });
}
