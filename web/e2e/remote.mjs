// The remote-access view against its own service on a virtual X server the test starts, with a
// small Tk client covering the screen: this machine's card connects, the wall shows its display,
// the single display streams frames that follow the screen (the client changes colour on a
// click), and a click and a key sent from the view arrive in the client. A share code made in
// the view is view only when asked so. Photographed in both themes. Run with `--only remote`.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 900 };
const kScreen = { width: 800, height: 600 };

// A window over the whole screen that turns from red to blue on each click and reports clicks
// and keys on its output, one line each.
const kClient = `
import sys, tkinter
root = tkinter.Tk()
root.geometry("${kScreen.width}x${kScreen.height}+0+0")
root.overrideredirect(True)
colours = ["#d01010", "#1030d0"]
state = {"n": 0}
root.configure(background=colours[0])
def click(event):
    state["n"] += 1
    root.configure(background=colours[state["n"] % 2])
    print("click", event.x, event.y, flush=True)
def key(event):
    print("key", event.keysym, flush=True)
root.bind("<Button-1>", click)
root.bind("<Key>", key)
root.after(300, lambda: (root.focus_force(), print("ready", flush=True)))
root.mainloop()
`;

function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = spawn(
      "Xvfb",
      ["-displayfd", "3", "-screen", "0", `${kScreen.width}x${kScreen.height}x24`, "-nolisten", "tcp"],
      { stdio: ["ignore", "ignore", "pipe", "pipe"] },
    );
    let text = "";
    let errors = "";
    child.stderr.on("data", (chunk) => (errors += chunk));
    child.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve({ display: `:${text.trim()}`, stop: () => stopChild(child) });
    });
    child.once("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it named its display: ${errors}`)));
  });
}

function stopChild(child) {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    child.once("exit", () => done());
    child.kill("SIGTERM");
  });
}

/** The Tk client on the display, answering its output lines as they come. */
function startClient(display) {
  const child = spawn("/usr/bin/python3", ["-c", kClient], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, DISPLAY: display },
  });
  const lines = [];
  let partial = "";
  let errors = "";
  child.stdout.on("data", (chunk) => {
    partial += chunk;
    const parts = partial.split("\n");
    partial = parts.pop();
    lines.push(...parts);
  });
  child.stderr.on("data", (chunk) => (errors += chunk));
  return { lines, errors: () => errors, stop: () => stopChild(child) };
}

async function waitFor(condition, message, timeout = 30_000) {
  const deadline = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(message);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function registerRemoteTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "remote";

  test(
    "remote: this machine's screen streams in the view, and a click and a key from the view reach an X client",
    async ({ browser }) => {
      const xvfb = await startXvfb();
      const client = startClient(xvfb.display);
      const service = addApiCalls(
        await startService(serviceBinary, dist, { env: { DISPLAY: xvfb.display, WAYLAND_DISPLAY: "" } }),
      );
      try {
        await waitFor(() => client.lines.includes("ready"), `the X client did not start: ${client.errors()}`);
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=corvastine&token=${service.token}`);
        await page.getByTestId("corvastine-view").waitFor({ timeout: 15_000 });

        // This machine's card connects; with one display the view streams it at once.
        await page.getByTestId("rm-device").first().waitFor();
        await page.getByTestId("rm-connect").first().click();
        await page.getByTestId("rm-viewer").waitFor();
        await page.getByTestId("rm-display-all").click();
        await until(
          page,
          () => {
            const tiles = document.querySelectorAll("[data-testid=rm-tile] img");
            return tiles.length === 1 && tiles[0].getAttribute("src")?.startsWith("data:image/jpeg");
          },
          null,
          "the wall does not show the one display",
        );
        await page.screenshot({ path: join(artifacts, "remote-wall.png") });
        // The spatial wall places the one display over the whole stage.
        await page.getByTestId("rm-wall-mode").selectOption("spatial");
        await until(
          page,
          () => {
            const tile = document.querySelector("[data-testid=rm-wall][data-mode=spatial] [data-testid=rm-tile]");
            return tile?.style.left === "0%" && tile?.style.width === "100%" && tile?.style.height === "100%";
          },
          null,
          "the spatial wall does not place the display",
        );
        await page.screenshot({ path: join(artifacts, "remote-wall-spatial.png") });

        await page.getByTestId("rm-display").first().click();
        const frame = page.getByTestId("rm-frame");
        await frame.waitFor({ timeout: 20_000 });
        await until(
          page,
          () => document.querySelector("[data-testid=rm-frame]")?.naturalWidth === 800,
          null,
          "no 800 px frame",
        );
        const colour = () =>
          page.evaluate(() => {
            const image = document.querySelector("[data-testid=rm-frame]");
            const canvas = document.createElement("canvas");
            canvas.width = 1;
            canvas.height = 1;
            const context2d = canvas.getContext("2d");
            context2d.drawImage(image, image.naturalWidth / 2, image.naturalHeight / 2, 1, 1, 0, 0, 1, 1);
            const [r, , b] = context2d.getImageData(0, 0, 1, 1).data;
            if (r > 128 && b < 100) return "red";
            if (b > 128 && r < 100) return "blue";
            return "neither";
          });
        // The client paints its window when the X server exposes it, which under load can come
        // after its "ready" line: the stream may show the bare screen first.
        const waitForColour = async (wanted, message) => {
          const deadline = Date.now() + 20_000;
          while ((await colour()) !== wanted) {
            check(Date.now() < deadline, message);
            await page.waitForTimeout(100);
          }
        };
        await waitForColour("red", "the stream does not show the red client");

        // A click in the middle of the streamed image reaches the client, which turns blue; the
        // stream follows.
        // The locator's click waits for the image to stand still and hits its centre; a click
        // at coordinates read earlier could land beside it when the layout moved in between.
        await frame.click();
        try {
          await waitFor(
            () => client.lines.some((line) => line.startsWith("click ")),
            "the click did not reach the client",
          );
        } catch (error) {
          const detail = await page
            .getByTestId("rm-detail")
            .textContent({ timeout: 1_000 })
            .catch(() => "none");
          throw new Error(`${error.message}; the viewer's detail: ${detail}; ${service.report()}`, { cause: error });
        }
        const [, x, y] = client.lines
          .find((line) => line.startsWith("click "))
          .split(" ")
          .map(Number);
        check(Math.abs(x - 400) <= 8 && Math.abs(y - 300) <= 8, `the click landed at ${x},${y}`);
        await waitForColour("blue", "the stream did not follow the screen to blue");

        // A key button and a captured key reach the client.
        await page.getByRole("button", { name: "Esc" }).click();
        await waitFor(() => client.lines.includes("key Escape"), `no Escape in ${client.lines.join("|")}`);
        // The answer's detail line appears under the toolbar; the capture switch is pressed once
        // the layout has settled with it, and the keys go only once it is on.
        await page.getByTestId("rm-detail").waitFor();
        await page.getByTestId("rm-capture-keys").click();
        await until(
          page,
          () => document.querySelector("[data-testid=rm-capture-keys]")?.classList.contains("primary"),
          null,
          "key capture did not turn on",
        );
        await page.getByTestId("rm-viewer").focus();
        await page.keyboard.press("q");
        await waitFor(() => client.lines.includes("key q"), `no q in ${client.lines.join("|")}`);
        // Enter on the capture switch itself switches the capture off instead of going across.
        await page.getByTestId("rm-capture-keys").focus();
        await page.keyboard.press("Enter");
        await until(
          page,
          () => document.querySelector("[data-testid=rm-capture-keys]")?.getAttribute("aria-pressed") === "false",
          null,
          "Enter on the capture switch did not switch it off",
        );
        check(!client.lines.some((line) => line.includes("Return")), `Enter went across: ${client.lines.join("|")}`);

        // A share code asked for without control is view only.
        await page.getByTestId("rm-tab-share").click();
        await page.getByTestId("rm-allow-control").uncheck();
        await page.getByTestId("rm-new-code").click();
        await page.getByTestId("rm-code").first().waitFor();
        const listed = JSON.parse((await service.call("GET", "/api/remote/share-code/active")).text);
        check(listed.length === 1 && listed[0].allow_control === false, `shares: ${JSON.stringify(listed)}`);
        await page.getByTestId("rm-join-field").fill("1234 5678 9012 99");
        check(
          (await page.getByTestId("rm-join-field").inputValue()) === "1234-5678-9012",
          "the join field kept more than 12 digits",
        );
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openPage(browser, kDesktop, [acceptedTerms]);
          await shot.page.goto(`${service.baseUrl}/?app=corvastine&token=${service.token}`);
          await shot.page.getByTestId("corvastine-view").waitFor({ timeout: 15_000 });
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          // On a machine loaded by the whole suite the device list was seen to take over 30 s.
          await shot.page.getByTestId("rm-connect").first().click({ timeout: 90_000 });
          await shot.page.getByTestId("rm-frame").waitFor({ timeout: 90_000 });
          await shot.page.screenshot({ path: join(artifacts, `remote-${theme}.png`) });
          await shot.context.close();
        }

        // A machine added by its node id is saved as a remote host (last: the saved host joins
        // the device list).
        const hostPage = await openPage(browser, kDesktop, [acceptedTerms]);
        await hostPage.page.goto(`${service.baseUrl}/?app=corvastine&token=${service.token}`);
        await hostPage.page.getByTestId("corvastine-view").waitFor({ timeout: 15_000 });
        await hostPage.page.getByTestId("rm-host-open").click();
        await hostPage.page.getByTestId("rm-host-name").fill("Studio");
        await hostPage.page.getByTestId("rm-host-node").fill("a".repeat(64));
        await hostPage.page.getByTestId("rm-host-save").click();
        await hostPage.page.getByTestId("rm-host-open").waitFor();
        const hosts = JSON.parse((await service.call("GET", "/api/remote/hosts")).text);
        check(
          hosts.some((host) => host.name === "Studio" && host.peer_id === "a".repeat(64) && host.unattended_enabled),
          `hosts: ${JSON.stringify(hosts)}`,
        );

        check(hostPage.problems.length === 0, hostPage.problems.join("\n"));
        await hostPage.context.close();
      } finally {
        await service.stop();
        await client.stop();
        await xvfb.stop();
      }
    },
    { group },
  );

  test(
    "remote: a permission badge requests the permission, opens the guide and reloads the status",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        const asked = [];
        page.on("request", (request) => {
          const path = new URL(request.url()).pathname;
          if (path === "/api/remote/permissions/request") asked.push(JSON.parse(request.postData() ?? "{}").kind);
        });
        await page.goto(`${service.baseUrl}/?app=corvastine&token=${service.token}`);
        await page.getByTestId("corvastine-view").waitFor({ timeout: 15_000 });
        await until(page, () => document.querySelector("[data-testid=rm-perm-screen]") !== null, null, "no badge");
        const reloaded = page.waitForRequest((request) => new URL(request.url()).pathname === "/api/remote/devices");
        await page.getByTestId("rm-perm-screen").click();
        await page.getByTestId("rm-guide").waitFor();
        await page
          .getByText(
            /Screen recording permission is active\.|System settings opened: allow the Screen recording permission\./,
          )
          .first()
          .waitFor();
        check(asked[0] === "screen_recording", `asked: ${JSON.stringify(asked)}`);
        await reloaded;
        await page.getByTestId("rm-perm-accessibility").click();
        await page
          .getByText(/Accessibility permission is active\.|allow the Accessibility permission\./)
          .first()
          .waitFor();
        check(asked[1] === "accessibility", `asked: ${JSON.stringify(asked)}`);
        await page.getByTestId("rm-guide-close").click();
        await page.getByTestId("rm-guide").waitFor({ state: "detached" });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "remote: a phone is a controller: no status bar, no share codes, its own card last and not connectable",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const phone = () =>
          Object.defineProperty(navigator, "userAgent", {
            get: () => "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36",
          });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms, phone]);
        await page.goto(`${service.baseUrl}/?app=corvastine&token=${service.token}`);
        await page.getByTestId("corvastine-view").waitFor({ timeout: 15_000 });
        const own = page.locator("[data-testid=rm-device]").last();
        await own.getByText("This phone (controller)").waitFor();
        check(await own.getByTestId("rm-connect").isDisabled(), "the phone's own card can be connected");
        check((await page.getByTestId("rm-self").count()) === 0, "the status bar shows in controller mode");
        await page.getByTestId("rm-tab-share").click();
        check((await page.getByTestId("rm-new-code").count()) === 0, "a phone offers a share code");
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );
  test(
    "remote: the display bar names each display; a key button tells when the keyboard needs the accessibility right",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        // The remote side is played by the routes: two displays, an empty wall, and input that
        // answers that the accessibility right is missing.
        await page.route("**/api/remote/displays*", (route) =>
          route.fulfill({
            json: {
              allow_control: true,
              displays: [
                { index: 1, name: "Left", width: 1920, height: 1080, is_main: true },
                { index: 2, name: "Right", width: 1280, height: 1024, is_main: false },
              ],
            },
          }),
        );
        await page.route("**/api/remote/screen/wall*", (route) => route.fulfill({ json: { frames: [], total_ms: 1 } }));
        const inputs = [];
        await page.route("**/api/remote/screen/input", (route) => {
          inputs.push(JSON.parse(route.request().postData() ?? "{}"));
          return route.fulfill({ json: { ok: false, needs_accessibility: true, detail: "" } });
        });
        await page.goto(`${service.baseUrl}/?app=corvastine&token=${service.token}`);
        await page.getByTestId("corvastine-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("rm-device").first().waitFor();
        await page.getByTestId("rm-connect").first().click();
        await page.getByTestId("rm-viewer").waitFor();
        const bar = page.getByTestId("rm-display-bar");
        await bar.getByText("🖥️ #1 ★ 1920×1080").waitFor();
        await bar.getByText("🖥️ #2 1280×1024").waitFor();
        await page.getByTestId("rm-key-return").click();
        await page.getByText("Accessibility permission is required for keyboard control!").first().waitFor();
        check(
          inputs.length === 1 &&
            inputs[0].action === "key" &&
            inputs[0].key === "Return" &&
            inputs[0].display_index === 1,
          `the inputs sent: ${JSON.stringify(inputs)}`,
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
    "remote: a saved host's long name without spaces wraps inside its card",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "en", theme: "light" });
        const name = "x".repeat(400);
        const saved = await service.call("POST", "/api/remote/hosts", { name, peer_id: "b".repeat(64) });
        check(saved.status === 200, `the host was not saved: ${saved.status} ${saved.text}`);
        const { context, page, problems } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=corvastine&token=${service.token}`);
        await page.getByTestId("corvastine-view").waitFor({ timeout: 15_000 });
        const card = page.locator(`[data-testid=rm-device][data-name="${name}"]`);
        await card.waitFor();
        const widths = await card.evaluate((row) => ({
          row: row.getBoundingClientRect().right,
          list: row.parentElement.getBoundingClientRect().right,
          scroll: row.scrollWidth,
          client: row.clientWidth,
        }));
        check(
          widths.row <= widths.list + 0.5 && widths.scroll <= widths.client,
          `the card runs past the list: ${JSON.stringify(widths)}`,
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
