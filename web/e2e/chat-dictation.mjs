// Dictation in the chat view with a speech file made by espeak-ng as chromium's microphone: the
// bar listens with a level above zero, the finish button hands 16 kHz samples to the speech
// worker, and in the local-only network mode (nothing may be downloaded, no model is installed)
// the bar says that the speech model is not on this machine and the page, its worker included,
// asks nothing of any host but the local service; a host that serves a changed runtime file gets
// it refused. Part of `--only chat`.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { launchWithFakeMedia } from "./fake-media-browser.mjs";
import { acceptedTerms, addApiCalls, setLook, startService, openChatView } from "./service.mjs";

const kWeb = join(dirname(fileURLToPath(import.meta.url)), "..");
const kTypes = { ".json": "application/json", ".mjs": "text/javascript", ".wasm": "application/wasm" };

/** A loopback model host in the layout the speech worker asks for: models under "/hf/" and the
 *  speech runtime's files (from the installed ONNX Runtime Web package) under "/transformers/";
 *  with `tamper`, the files whose names end so are served with one byte changed. */
async function startModelHost(modelsDir, { tamper = "" } = {}) {
  const asked = [];
  const runtime = join(kWeb, "node_modules", "onnxruntime-web", "dist");
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    asked.push(path);
    let file = "";
    const model = path.match(/^\/hf\/(.+)\/resolve\/main\/(.+)$/);
    if (model) file = join(modelsDir, model[1], model[2]);
    else if (path.startsWith("/transformers/4.3.2/dist/")) file = join(runtime, path.slice(25));
    response.setHeader("access-control-allow-origin", "*");
    const inside = file && (normalize(file).startsWith(modelsDir) || normalize(file).startsWith(runtime));
    if (!inside || !existsSync(file) || !statSync(file).isFile()) {
      response.statusCode = 404;
      return response.end("not here");
    }
    const ext = file.slice(file.lastIndexOf("."));
    response.setHeader("content-type", kTypes[ext] ?? "application/octet-stream");
    const bytes = readFileSync(file);
    if (tamper && file.endsWith(tamper)) bytes[bytes.length >> 1] ^= 0x01;
    response.end(bytes);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, asked, close: () => server.close() };
}

export function registerChatDictationTests({ test, check, until, artifacts, serviceBinary, dist }) {
  /** Records for at least a second, finishes, and waits for the composer to hold `expected`. */
  /** Starts dictation and waits until the bar's recording time runs; with `heard`, first until
   *  its level meter is above zero. */
  async function startRecording(page, { heard = false } = {}) {
    await page.getByTestId("chat-dictate").click();
    if (heard)
      await until(
        page,
        () => Number(document.querySelector("[data-testid=chat-dictation-level]")?.getAttribute("data-level")) > 0,
        null,
        "the dictation bar never heard the speech file",
      );
    await until(
      page,
      () => /Listening 00:0[1-9]/.test(document.querySelector("[data-testid=chat-dictation-bar]")?.textContent ?? ""),
      null,
      "the recording did not run",
    );
  }

  /** Finishes the recording, waits until the bar ends in an error and answers its text. */
  async function finishWithError(page) {
    await page.getByTestId("chat-dictation-finish").click();
    await until(
      page,
      () => document.querySelector("[data-testid=chat-dictation-bar]")?.getAttribute("data-phase") === "error",
      null,
      "the transcription did not end",
      60_000,
    );
    return page.getByTestId("chat-dictation-error").textContent();
  }

  async function dictateInto(page, expected, message) {
    await startRecording(page);
    await page.getByTestId("chat-dictation-finish").click();
    await until(
      page,
      (text) => document.querySelector("[data-testid=chat-draft]")?.value === text,
      expected,
      message,
      90_000,
    );
  }

  test(
    "chat: dictation records an espeak-ng speech file and says the speech model is not installed in local-only mode",
    async () => {
      const work = mkdtempSync(join(tmpdir(), "chat-dictation-"));
      const speech = join(work, "speech.wav");
      execFileSync("espeak-ng", ["-v", "en", "-s", "140", "-w", speech, "Please send the quarterly report today"]);
      mkdirSync(join(artifacts, "chat"), { recursive: true });
      const service = addApiCalls(await startService(serviceBinary, dist));
      const browser = await launchWithFakeMedia([
        `--use-file-for-fake-audio-capture=${speech}`,
        "--autoplay-policy=no-user-gesture-required",
      ]);
      try {
        await setLook(service, { language: "en", theme: "light" });
        const room = (await service.call("POST", "/api/talk/channels", { name: "Dictation room" })).json;
        // Local-only: the page takes the service's network mode at start and the worker may fetch nothing.
        const mode = await service.call("PUT", "/api/network/sovereignty", { mode: "local_only" });
        check(mode.status === 200, `the network mode was not set: ${mode.text}`);
        const context = await browser.newContext({
          viewport: { width: 1320, height: 840 },
          permissions: ["microphone"],
        });
        await context.addInitScript(acceptedTerms);
        // Every request of the page and its worker: one for a host off this machine is recorded
        // and goes nowhere.
        const outside = [];
        await context.route("**/*", (route) => {
          const url = new URL(route.request().url());
          const local = ["data:", "blob:"].includes(url.protocol) || ["127.0.0.1", "localhost"].includes(url.hostname);
          if (local) return route.continue();
          outside.push(url.href);
          return route.abort();
        });
        const page = await context.newPage();
        const workers = [];
        page.on("worker", (worker) => workers.push(worker.url()));
        await openChatView(page, service, { room: room.id });

        await startRecording(page, { heard: true });
        await page.screenshot({ path: join(artifacts, "chat", "dictation-listening-light.png") });
        const error = await finishWithError(page);
        check(
          error.includes("Dictation error:") &&
            error.includes("Dictation needs the speech model Xenova/whisper-tiny, which is not on this machine"),
          `the bar did not say the model is missing: ${error}`,
        );
        check(outside.length === 0, `the page asked outside hosts in local-only mode: ${outside.join(", ")}`);
        check(
          workers.some((url) => url.includes("speech-worker")),
          `the speech worker never started: ${workers.join(", ")}`,
        );
        check(
          (await service.call("GET", `/api/talk/channels/${room.id}/messages`)).json.length === 0,
          "a failed dictation sent a message",
        );

        // The settings: the stored model and language, and the bar in the dark theme.
        await page.getByTestId("chat-dictate-settings").click();
        await page.getByTestId("chat-dictation-model").selectOption("onnx-community/whisper-base");
        await page.getByTestId("chat-dictation-language").selectOption("german");
        const stored = await page.evaluate(() => [
          window.localStorage.getItem("murrowen-whisper-model"),
          window.localStorage.getItem("murrowen-whisper-lang"),
        ]);
        check(
          stored[0] === "onnx-community/whisper-base" && stored[1] === "german",
          `the choices were not stored: ${stored}`,
        );
        await page.screenshot({ path: join(artifacts, "chat", "dictation-settings-light.png") });
        await setLook(service, { language: "en", theme: "dark" });
        await page.reload();
        await page.getByTestId("murrowen-view").waitFor();
        await page.locator(`[data-testid=chat-room][data-id='${room.id}']`).click();
        await page.getByTestId("chat-dictate-settings").click();
        check(
          (await page.getByTestId("chat-dictation-model").inputValue()) === "onnx-community/whisper-base",
          "the stored model was not chosen again",
        );
        await page.getByTestId("chat-dictate").click();
        await page.getByTestId("chat-dictation-level").waitFor();
        await page.screenshot({ path: join(artifacts, "chat", "dictation-listening-dark.png") });
        await page.getByTestId("chat-dictation-cancel").click();
        await until(
          page,
          () => document.querySelector("[data-testid=chat-dictation-bar]")?.getAttribute("data-phase") === "idle",
          null,
          "cancel did not end the recording",
        );
        await context.close();
      } finally {
        await browser.close();
        await service.stop();
        rmSync(work, { recursive: true, force: true });
      }
    },
    { group: "chat" },
  );

  /** A page on a service whose network mode takes models and runtime from a loopback host holding
   *  the stand-in model (`hostOptions` go to the host), with chromium hearing a speech file;
   *  `body` gets the page and the host, and everything is closed afterwards. */
  async function withStandInHost(name, hostOptions, body) {
    const work = mkdtempSync(join(tmpdir(), "chat-standin-"));
    const speech = join(work, "speech.wav");
    execFileSync("espeak-ng", ["-v", "en", "-s", "140", "-w", speech, "Please send the quarterly report today"]);
    const models = join(work, "models");
    execFileSync("/usr/bin/python3", [
      join(kWeb, "e2e", "fixtures", "speech-standin.py"),
      join(models, "Xenova", "whisper-tiny"),
    ]);
    const host = await startModelHost(models, hostOptions);
    const service = addApiCalls(await startService(serviceBinary, dist));
    const browser = await launchWithFakeMedia([`--use-file-for-fake-audio-capture=${speech}`]);
    try {
      await setLook(service, { language: "en", theme: "light" });
      const room = (await service.call("POST", "/api/talk/channels", { name })).json;
      const mode = await service.call("PUT", "/api/network/sovereignty", {
        mode: "custom_self_hosted",
        models_base_url: host.url,
      });
      check(mode.status === 200, `the network mode was not set: ${mode.text}`);
      const context = await browser.newContext({
        viewport: { width: 1320, height: 840 },
        permissions: ["microphone"],
      });
      await context.addInitScript(acceptedTerms);
      const page = await context.newPage();
      await openChatView(page, service, { room: room.id });
      await body(page, host);
      await context.close();
    } finally {
      await browser.close();
      await service.stop();
      host.close();
      rmSync(work, { recursive: true, force: true });
    }
  }

  test(
    "chat: dictation runs the real speech worker and runtime on a stand-in model from a loopback host and puts its words into the composer",
    () =>
      withStandInHost("Stand-in room", {}, async (page, host) => {
        await page.getByTestId("chat-draft").fill("Note:");
        await dictateInto(page, "Note: quarterly report", "the stand-in model's words did not reach the composer");
        check(
          host.asked.some((path) => path.endsWith("/onnx/decoder_model_merged_quantized.onnx")) &&
            host.asked.some((path) => path.endsWith(".wasm")),
          `the worker did not load the model and runtime from the host: ${host.asked.join(", ")}`,
        );
        await until(
          page,
          () => document.body.textContent.includes("Transcribed in"),
          null,
          "the view did not report the transcription time",
        );
        // The pipeline stays loaded: a second dictation asks the host for nothing new.
        const before = host.asked.length;
        await page.getByTestId("chat-dictate-settings").click();
        await page.getByTestId("chat-dictation-ready").waitFor();
        await dictateInto(page, "Note: quarterly report quarterly report", "the second dictation did not arrive");
        check(
          host.asked.length === before,
          `the second dictation loaded again: ${host.asked.slice(before).join(", ")}`,
        );
        await page.screenshot({ path: join(artifacts, "chat", "dictation-ready-light.png") });
      }),
    { group: "chat" },
  );

  test(
    "chat: dictation refuses a speech runtime file the host changed and says so in the bar",
    () =>
      withStandInHost("Tampered room", { tamper: ".wasm" }, async (page, host) => {
        await startRecording(page);
        const error = await finishWithError(page);
        check(
          error.includes("Dictation error:") &&
            /The speech runtime file ort-wasm-simd-threaded[.a-z]*\.wasm \(http:\/\/127\.0\.0\.1:\d+\/transformers\/4\.3\.2\/dist\/ort-wasm-simd-threaded[.a-z]*\.wasm\) differs from the installed version, so it was not run\./.test(
              error,
            ),
          `the bar did not refuse the changed runtime: ${error}`,
        );
        check(
          host.asked.some((path) => path.endsWith(".wasm")),
          `the worker did not ask the host for the runtime: ${host.asked.join(", ")}`,
        );
        check(
          (await page.getByTestId("chat-draft").inputValue()) === "",
          "a refused runtime still put text into the composer",
        );
        await page.screenshot({ path: join(artifacts, "chat", "dictation-runtime-refused-light.png") });
      }),
    { group: "chat" },
  );
}
