// Screen capture and the annotation studio against their own service on a virtual X server
// the test starts: the display is captured, annotated with shapes, and exported; ImageMagick
// reads the PNG and the PSD's layers, qpdf checks the PDF; the saved capture is listed as the
// latest and opened again; the PSD reopens with its layers; a ticket files the screenshot into
// a project. The studio is photographed in both themes. Run with `--only capture`.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1400, height: 900 };
const kPhone = { width: 390, height: 844 };
const kScreen = { width: 800, height: 600 };

/** Xvfb on a free display it picks itself (-displayfd), answering { display, stop }. */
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
      if (text.includes("\n")) {
        resolve({
          display: `:${text.trim()}`,
          stop: () =>
            new Promise((done) => {
              if (child.exitCode !== null) return done();
              child.once("exit", () => done());
              child.kill("SIGTERM");
            }),
        });
      }
    });
    child.once("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it named its display: ${errors}`)));
  });
}

export function registerCaptureTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "capture";

  test(
    "capture: the display is captured, annotated and exported as PNG, PDF and layered PSD; the PSD reopens with its layers; a ticket carries the screenshot",
    async ({ browser }) => {
      const xvfb = await startXvfb();
      const downloads = mkdtempSync(join(tmpdir(), "quendrial-capture-e2e-"));
      const service = addApiCalls(
        await startService(serviceBinary, dist, { env: { DISPLAY: xvfb.display, WAYLAND_DISPLAY: "" } }),
      );
      try {
        await setLook(service, { language: "en", theme: "light" });
        const project = (await service.call("POST", "/api/projects", { name: "Support" })).json;
        const opened = await openPage(browser, kDesktop, [acceptedTerms]);
        const { context, page, problems } = opened;
        await page.goto(`${service.baseUrl}/?app=omberlayne&token=${service.token}`);
        await page.getByTestId("omberlayne-view").waitFor({ timeout: 15_000 });

        // The virtual screen, captured through the service, becomes the document.
        await page.getByTestId("om-capture-display").click();
        const canvas = page.getByTestId("om-canvas");
        await canvas.waitFor({ timeout: 30_000 });
        check(
          (await canvas.getAttribute("data-width")) === String(kScreen.width) &&
            (await canvas.getAttribute("data-height")) === String(kScreen.height),
          `the canvas is ${await canvas.getAttribute("data-width")}x${await canvas.getAttribute("data-height")}`,
        );

        // Shapes: an arrow drawn with the mouse, two numbered steps, a text.
        const box = await canvas.boundingBox();
        const at = (x, y) => ({
          x: box.x + (x / kScreen.width) * box.width,
          y: box.y + (y / kScreen.height) * box.height,
        });
        const from = at(100, 100);
        const to = at(300, 200);
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move(to.x, to.y, { steps: 5 });
        await page.mouse.up();
        await page.getByTestId("om-tool-step").click();
        for (const [x, y] of [
          [400, 300],
          [500, 300],
        ]) {
          const point = at(x, y);
          await page.mouse.click(point.x, point.y);
        }
        await page.getByTestId("om-tool-text").click();
        const textPoint = at(120, 450);
        await page.mouse.click(textPoint.x, textPoint.y);
        await page.getByTestId("om-text-input").fill("Broken button");
        await page.getByTestId("om-text-ok").click();
        const rows = page.getByTestId("om-shape-row");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=om-shape-row]").length === 4,
          null,
          "not 4 shapes",
        );
        check(
          (await rows.allTextContents()).some((t) => t.includes("#2 · Step")),
          "the second step is not numbered 2",
        );

        // Undo takes the text away, redo brings it back.
        await page.getByTestId("om-undo").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=om-shape-row]").length === 3,
          null,
          "undo kept 4",
        );
        await page.getByTestId("om-redo").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=om-shape-row]").length === 4,
          null,
          "redo lost one",
        );

        // A hidden extra layer goes into the PSD with the hidden flag.
        await page.getByTestId("om-layer-add").click();
        await page.locator("[data-testid=om-layer][data-id^=shapes_]").first().getByTestId("om-layer-toggle").click();
        await page.getByTestId("om-base-name").fill("studio-shot");

        const saveDownload = async (testId, name) => {
          const [download] = await Promise.all([page.waitForEvent("download"), page.getByTestId(testId).click()]);
          check(download.suggestedFilename() === name, `the download is named ${download.suggestedFilename()}`);
          const path = join(downloads, name);
          await download.saveAs(path);
          return path;
        };
        const png = await saveDownload("om-export-png", "studio-shot.png");
        const pngInfo = execFileSync("identify", [png], { encoding: "utf8" });
        check(pngInfo.includes(`PNG ${kScreen.width}x${kScreen.height}`), `identify says ${pngInfo}`);
        const pdf = await saveDownload("om-export-pdf", "studio-shot.pdf");
        execFileSync("qpdf", ["--check", pdf], { encoding: "utf8" });
        const psd = await saveDownload("om-export-psd", "studio-shot.psd");
        const layers = execFileSync("identify", ["-format", "%[scene] %wx%h\n", psd], { encoding: "utf8" })
          .trim()
          .split("\n");
        // The composite and the three layers (screenshot, annotations, the new hidden one).
        check(layers.length === 4, `identify lists ${layers.length} images in the PSD: ${layers.join(" | ")}`);
        check(readFileSync(psd).subarray(0, 4).toString("latin1") === "8BPS", "the PSD has no PSD signature");

        // Saved on the machine: the PNG is the latest capture and opens again.
        await page.getByTestId("om-save-local").click();
        await until(
          page,
          () => [...document.querySelectorAll("[data-testid=toast]")].some((e) => e.textContent.includes("Saved PNG")),
          null,
          "no saved notice",
        );
        const latest = (await service.call("GET", "/api/omberlayne/latest")).json;
        check(latest?.name === "studio-shot.png", `the latest capture is ${latest?.name}`);

        // The PSD opens again with every layer and shape.
        await page.getByTestId("om-open-file").setInputFiles(psd);
        await until(page, () => document.querySelectorAll("[data-testid=om-layer]").length === 3, null, "layers lost");
        await until(
          page,
          () => document.querySelectorAll("[data-testid=om-shape-row]").length === 4,
          null,
          "shapes lost",
        );
        check(
          (await page.locator("[data-testid=om-layer][data-visible=false]").count()) === 1,
          "the hidden layer came back visible",
        );

        // The latest capture loads into the studio.
        await page.getByTestId("om-latest").click();
        await until(
          page,
          () => document.querySelectorAll("[data-testid=om-shape-row]").length === 0,
          null,
          "not fresh",
        );
        check((await page.getByTestId("om-base-name").inputValue()) === "studio-shot", "the latest is not studio-shot");

        // A ticket files the screenshot into the project.
        await page.getByTestId("om-to-ticket").click();
        await page.getByTestId("om-ticket-project").selectOption(project.id);
        await page.getByTestId("om-ticket-description").fill("The save button does nothing.");
        await page.getByTestId("om-handoff-submit").click();
        await until(
          page,
          () => document.querySelector(".module-area")?.getAttribute("data-module") === "haldervinor",
          null,
          "the project module did not open",
        );
        const tasks = (await service.call("GET", "/api/projects")).json.find((p) => p.id === project.id).tasks;
        const task = tasks.find((t) => t.source_ref === "omberlayne_ticket");
        check(task?.title === "studio-shot", `the ticket is ${JSON.stringify(task)}`);
        check(task?.attachments?.[0]?.kind === "omberlayne_ticket", "the ticket lacks its screenshot");
        check(
          task?.description.startsWith("The save button does nothing.\n\nOmberlayne capture: local://"),
          task?.description,
        );
        // the project module opens on that project with the new ticket's dialogue
        await page.getByTestId("pj-task-dialog").waitFor({ timeout: 15_000 });
        const shownTitle = await page.getByTestId("pj-task-title").inputValue();
        check(shownTitle === "studio-shot", `the opened task is ${shownTitle}`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openPage(browser, kDesktop, [acceptedTerms]);
          await shot.page.goto(`${service.baseUrl}/?app=omberlayne&token=${service.token}`);
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.getByTestId("om-open-file").setInputFiles(psd);
          await shot.page.getByTestId("om-canvas").waitFor();
          await shot.page.locator("[data-testid=om-shape-row]").nth(3).click();
          await shot.page.screenshot({ path: join(artifacts, `capture-studio-${theme}.png`) });
          await shot.context.close();
        }
      } finally {
        await service.stop();
        await xvfb.stop();
        rmSync(downloads, { recursive: true, force: true });
      }
    },
    { group },
  );

  test(
    "capture: asking for the latest capture before any was made says so in Hungarian",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        await setLook(service, { language: "hu", theme: "light" });
        const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=omberlayne&token=${service.token}`);
        await page.getByTestId("omberlayne-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("om-latest").click();
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=toast]")].some((t) =>
              t.textContent.includes("Még nincs legutóbbi Omberlayne felvétel."),
            ),
          null,
          "no capture yet is not said in Hungarian",
        );
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "capture: on a phone an opened picture takes the screen's width and the layer list sits below it",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const folder = mkdtempSync(join(tmpdir(), "quendrial-capture-phone-e2e-"));
      try {
        const picture = join(folder, "wide.png");
        execFileSync("convert", ["-size", "1280x720", "xc:#88aacc", picture]);
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openPage(browser, kPhone, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=omberlayne&token=${service.token}`);
        await page.getByTestId("omberlayne-view").waitFor({ timeout: 15_000 });
        await page.getByTestId("om-open-file").setInputFiles(picture);
        await page.getByTestId("om-canvas").waitFor();
        const canvas = await page.getByTestId("om-canvas").boundingBox();
        const side = await page.getByTestId("om-side").boundingBox();
        check(canvas.width >= kPhone.width - 40, `the picture is drawn ${Math.round(canvas.width)} px wide`);
        check(
          canvas.y + canvas.height <= kPhone.height,
          `the picture starts below the screen, at ${Math.round(canvas.y)}`,
        );
        check(side.y >= canvas.y + canvas.height, "the layer list is not below the picture");
        await page.screenshot({ path: join(artifacts, "capture-phone.png") });
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
        rmSync(folder, { recursive: true, force: true });
      }
    },
    { group },
  );
}
