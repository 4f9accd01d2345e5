// Calls through the guest call page and "/ws/call": two chromium pages with fake media devices
// join one room, both get connected with a received stream, the microphone level goes above
// zero, and a 5 s recording of the received stream plays back; two more pages, each in a room of
// its own, connect by the manual offer and answer codes alone. The chat view's own call engine:
// two views in one room connect through "/ws/call", the view's recording downloads as .webm and
// plays back, and two views connect by the manual codes with no call socket open. Run with
// `--only call`.
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { launchWithFakeMedia } from "./fake-media-browser.mjs";
import { acceptedTerms, addApiCalls, setLook, startService, openChatView } from "./service.mjs";

// The page keeps to the local-only network mode: no cloud signalling socket, no STUN servers.
const localOnly = () =>
  localStorage.setItem("quendrial-network-sovereignty-v1", JSON.stringify({ mode: "local_only" }));

export function registerCallTests({ test, check, until, artifacts, serviceBinary, dist }) {
  const group = "call";

  test(
    "call: two pages connect through /ws/call, hear each other and record 5 s that plays back",
    async () => {
      const service = await startService(serviceBinary, dist);
      const browser = await launchWithFakeMedia(["--autoplay-policy=no-user-gesture-required"]);
      try {
        const pages = [];
        for (const name of ["Anna", "Bela"]) {
          const context = await browser.newContext({ permissions: ["microphone", "camera"] });
          const page = await context.newPage();
          await page.goto(`${service.baseUrl}/call/e2e-room`);
          await page.locator("#name").fill(name);
          await page.locator("#audio").click();
          pages.push(page);
        }
        for (const page of pages) {
          await until(
            page,
            () =>
              [...document.querySelectorAll(".tile:not(.self) video")].some(
                (v) => v.srcObject?.getAudioTracks().length,
              ),
            null,
            "no stream arrived from the other page",
          );
          await until(
            page,
            () => /^(?:Connected|Kapcsolódva) \(/.test(document.getElementById("status").textContent),
            null,
            "the pages did not connect",
          );
          await until(
            page,
            () => Number(document.getElementById("level").dataset.level) > 0,
            null,
            "the microphone level stayed at zero",
          );
        }
        const played = await pages[0].evaluate(async () => {
          const video = [...document.querySelectorAll(".tile:not(.self) video")][0];
          const recorder = new MediaRecorder(video.srcObject);
          const pieces = [];
          recorder.ondataavailable = (event) => pieces.push(event.data);
          const stopped = new Promise((resolve) => (recorder.onstop = resolve));
          recorder.start(500);
          await new Promise((resolve) => setTimeout(resolve, 5000));
          recorder.stop();
          await stopped;
          const blob = new Blob(pieces, { type: recorder.mimeType });
          const audio = new Audio(URL.createObjectURL(blob));
          audio.muted = true;
          await audio.play();
          await new Promise((resolve) => setTimeout(resolve, 300));
          return { size: blob.size, time: audio.currentTime };
        });
        check(played.size > 1000, `the recording holds only ${played.size} bytes`);
        check(played.time > 0, "the recording did not play back");
      } finally {
        await browser.close();
        await service.stop();
      }
    },
    { group },
  );
  test(
    "call: a guest's page in each language names the guest in it, with the letters of the name's language",
    async () => {
      const service = await startService(serviceBinary, dist);
      const browser = await launchWithFakeMedia();
      try {
        for (const [locale, name, label] of [
          ["sk-SK", "", "Hosť (vy)"],
          ["tr-TR", "Çağrı Işık", "ÇağrıIşık (siz)"],
          ["ro-RO", "Ștefan-Țiriac", "Ștefan-Țiriac (tu)"],
          ["sr-Latn-RS", "Đorđe Čolić", "ĐorđeČolić (vi)"],
          ["hu-HU", "Bíró Ödön", "BíróÖdön (Te)"],
        ]) {
          const context = await browser.newContext({ locale, permissions: ["microphone", "camera"] });
          const page = await context.newPage();
          await page.goto(`${service.baseUrl}/call/names-${locale}`);
          await page.locator("#name").fill(name);
          await page.locator("#audio").click();
          await page.locator("#tile-self .label").waitFor({ timeout: 20_000 });
          const shown = await page.locator("#tile-self .label").textContent();
          check(shown === label, `the own tile of a ${locale} guest named "${name}" reads "${shown}", not "${label}"`);
          await context.close();
        }
      } finally {
        await browser.close();
        await service.stop();
      }
    },
    { group },
  );
  test(
    "call: the manual offer and answer codes connect two pages without the socket",
    async () => {
      const service = await startService(serviceBinary, dist);
      const browser = await launchWithFakeMedia();
      try {
        const pages = [];
        for (const room of ["manual-one", "manual-two"]) {
          const context = await browser.newContext({ permissions: ["microphone", "camera"] });
          const page = await context.newPage();
          await page.goto(`${service.baseUrl}/call/${room}`);
          await page.locator("#audio").click();
          await page.locator("#manual summary").click();
          pages.push(page);
        }
        const [first, second] = pages;
        await first.locator("#manual-offer").click();
        await until(
          first,
          () => document.getElementById("manual-state").dataset.state === "offer-ready",
          null,
          "no offer code",
        );
        const offer = await first.locator("#manual-code").inputValue();
        await second.locator("#manual-code").fill(offer);
        await second.locator("#manual-accept").click();
        await until(
          second,
          () => document.getElementById("manual-state").dataset.state === "answer-ready",
          null,
          "no answer code",
        );
        const answer = await second.locator("#manual-code").inputValue();
        check(answer !== offer, "the answer code repeats the offer");
        await first.locator("#manual-code").fill(answer);
        await first.locator("#manual-accept").click();
        for (const page of pages) {
          await until(
            page,
            () => document.getElementById("manual-state").dataset.state === "connected",
            null,
            "the manual pair did not connect",
          );
        }
        await second.locator("#manual-code").fill("not a code");
        await second.locator("#manual-accept").click();
        await until(
          second,
          () => /cannot be read|nem olvasható/.test(document.getElementById("error").textContent),
          null,
          "a bad code was taken",
        );
      } finally {
        await browser.close();
        await service.stop();
      }
    },
    { group },
  );
  test(
    "call: two views of the room connect with a guest, record 5 s that plays back, and pair by manual codes",
    async () => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      const browser = await launchWithFakeMedia([
        "--autoplay-policy=no-user-gesture-required",
        "--auto-select-desktop-capture-source=Entire screen",
      ]);
      const shots = join(artifacts, "call");
      mkdirSync(shots, { recursive: true });
      const problems = [];
      const openView = async () => {
        const context = await browser.newContext({
          permissions: ["microphone", "camera"],
          viewport: { width: 1320, height: 840 },
          acceptDownloads: true,
        });
        await context.addInitScript(acceptedTerms);
        await context.addInitScript(localOnly);
        const page = await context.newPage();
        page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
        await openChatView(page, service, { ready: "call-panel", timeout: 20_000 });
        return page;
      };
      // A loaded machine (the whole suite at once) can take long to set up the media and ICE.
      const connected = (page, peer, phase) =>
        until(
          page,
          (wanted) =>
            [...document.querySelectorAll("[data-testid=call-peer-tile]")].some(
              (tile) => tile.dataset.state === "connected" && (!wanted || tile.dataset.peer === wanted),
            ),
          peer,
          `${peer ?? "the other view"} did not connect (${phase})`,
          90_000,
        );
      try {
        await setLook(service, { language: "en", theme: "light" });
        const pages = [await openView(), await openView()];
        for (const page of pages) await page.getByTestId("call-start-audio").click();
        for (const page of pages) {
          await connected(page, null, "audio call");
          await until(
            page,
            () =>
              [...document.querySelectorAll("[data-testid=call-peer-audio]")].some(
                (audio) => audio.srcObject?.getAudioTracks().length,
              ),
            null,
            "no audio arrived from the other view",
            90_000,
          );
          await until(
            page,
            () => document.querySelector("[data-testid=call-count]")?.dataset.count === "2",
            null,
            "the panel does not count two participants",
          );
          await until(
            page,
            () => Number(document.querySelector("[data-testid=call-self-tile]")?.dataset.level) > 0,
            null,
            "the microphone level stayed at zero",
          );
        }
        const [first, second] = pages;

        // A guest on the room's call page joins the same call: a full mesh of three.
        const roomId = await first.locator("[data-testid=chat-room]").first().getAttribute("data-id");
        const guestContext = await browser.newContext({ permissions: ["microphone", "camera"] });
        const guest = await guestContext.newPage();
        await guest.goto(`${service.baseUrl}/call/${roomId}`);
        await guest.locator("#name").fill("Guest");
        await guest.locator("#audio").click();
        for (const page of pages) {
          await until(
            page,
            () => document.querySelector("[data-testid=call-count]")?.dataset.count === "3",
            null,
            "the guest was not counted",
            90_000,
          );
          await connected(page, null, "with the guest");
          await until(
            page,
            () =>
              [...document.querySelectorAll("[data-testid=call-peer-tile]")].some(
                (tile) => tile.dataset.peer.startsWith("Guest:") && tile.dataset.state === "connected",
              ),
            null,
            "the guest did not connect to the view",
            90_000,
          );
        }
        for (const page of pages) {
          const warning = await page.getByTestId("call-warning").count();
          check(warning === 0, `a view warns: ${warning ? await page.getByTestId("call-warning").textContent() : ""}`);
        }
        await first.screenshot({ path: join(shots, "chat-call-light.png") });
        await guestContext.close();
        await until(
          first,
          () => document.querySelector("[data-testid=call-count]")?.dataset.count === "2",
          null,
          "the guest that closed its page is still counted",
        );

        // A message sent during the call gets no subtitle line while nothing translates it (a
        // prefix before the same words would translate nothing), with subtitles on or off.
        await first.getByTestId("chat-draft").fill("hello call");
        await first.getByTestId("chat-send").click();
        await until(first, () => document.body.textContent.includes("hello call"), null, "the message was not shown");
        check((await first.getByTestId("call-subtitle").count()) === 0, "an untranslated message got a subtitle line");
        await first.getByTestId("call-subtitle-lang").selectOption("off");
        await first.getByTestId("chat-draft").fill("plain words");
        await first.getByTestId("chat-send").click();
        await until(first, () => document.body.textContent.includes("plain words"));
        // The feed shows a message before the service has stored it: the stored list is read once
        // it holds both.
        let sentMessages = [];
        for (let round = 0; round < 150; round += 1) {
          sentMessages = (await service.call("GET", `/api/talk/channels/${roomId}/messages`)).json;
          if (["hello call", "plain words"].every((body) => sentMessages.some((m) => m.body === body))) break;
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        const byBody = (body) => sentMessages.find((m) => m.body === body);
        check(byBody("hello call")?.translated_body === "", "an untranslated message was sent with a subtitle");
        check(byBody("plain words")?.translated_body === "", "a subtitle was sent with subtitles off");

        // The recording switch records the own stream and hands it over as a .webm download.
        await first.getByTestId("call-record").click();
        await until(first, () => document.querySelector("[data-testid=call-record]")?.dataset.recording === "1");
        // Taking notes during the call: the other side stays audible and the recording goes on.
        let downloadsBeforeStop = 0;
        const countDownload = () => (downloadsBeforeStop += 1);
        first.on("download", countDownload);
        await first.getByTestId("chat-tab-notes").click();
        await first.getByTestId("chat-notes").waitFor();
        await until(
          first,
          () =>
            [...document.querySelectorAll("[data-testid=call-peer-audio]")].some(
              (audio) => audio.srcObject?.getAudioTracks().length && !audio.paused,
            ),
          null,
          "the other participant went silent on the notes tab",
        );
        check(await first.getByTestId("call-panel").isHidden(), "the call panel shows on the notes tab");
        await first.getByTestId("chat-tab-chat").click();
        await first.getByTestId("call-panel").waitFor();
        check(
          (await first.getByTestId("call-record").getAttribute("data-recording")) === "1",
          "the recording stopped when the notes tab was shown",
        );
        first.off("download", countDownload);
        check(downloadsBeforeStop === 0, "a recording was handed over before it was stopped");
        await first.waitForTimeout(5000);
        const [download] = await Promise.all([
          first.waitForEvent("download"),
          first.getByTestId("call-record").click(),
        ]);
        check(
          /^murrowen-.+-\d+\.webm$/.test(download.suggestedFilename()),
          `the recording is named ${download.suggestedFilename()}`,
        );
        const saved = join(shots, "recording.webm");
        await download.saveAs(saved);
        const bytes = readFileSync(saved);
        check(bytes.length > 1000, `the recording holds only ${bytes.length} bytes`);
        const played = await first.evaluate(async (base64) => {
          const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          const audio = new Audio(URL.createObjectURL(new Blob([data], { type: "video/webm" })));
          audio.muted = true;
          await audio.play();
          const deadline = Date.now() + 10_000;
          while (audio.currentTime === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
          return audio.currentTime;
        }, bytes.toString("base64"));
        check(played > 0, "the recording did not play back");

        // Leaving ends the other side's tile.
        await second.getByTestId("call-end").click();
        await until(
          first,
          () => !document.querySelector("[data-testid=call-peer-tile]"),
          null,
          "the peer that left is still shown",
        );
        await first.getByTestId("call-leave").click();

        // Two views out of any call pair by the codes alone.
        for (const page of pages) {
          await page.getByTestId("call-invite").click();
          await page.getByTestId("call-invite-manual").click();
        }
        await first.getByTestId("call-manual-offer").click();
        const offer = await first.getByTestId("call-manual-offer-code").inputValue();
        await second.getByTestId("call-manual-offer-input").fill(offer);
        await second.getByTestId("call-manual-make-answer").click();
        const answer = await second.getByTestId("call-manual-answer-code").inputValue();
        check(answer && answer !== offer, "no answer code was made");
        await first.getByTestId("call-manual-answer-input").fill(answer);
        await first.getByTestId("call-manual-accept-answer").click();
        for (const page of pages) await connected(page, "manual:p2p", "manual codes");
        await second.getByTestId("call-manual-answer-input").fill(answer);
        await second.getByTestId("call-manual-accept-answer").click();
        await until(
          second,
          () =>
            document
              .querySelector("[data-testid=call-manual-error]")
              ?.textContent.includes("Generate a manual Offer code first"),
          null,
          "an answer without a pending offer was taken",
        );
        await first.getByTestId("call-manual-offer-input").fill("not a code");
        await first.getByTestId("call-manual-make-answer").click();
        await until(
          first,
          () => document.querySelector("[data-testid=call-manual-error]")?.textContent.includes("cannot be read"),
          null,
          "a bad code was taken",
        );
        await first.screenshot({ path: join(shots, "chat-call-manual-light.png") });

        await setLook(service, { language: "en", theme: "dark" });
        for (const page of pages) {
          await page.reload();
          await page.getByTestId("call-panel").waitFor();
          await page.getByTestId("call-start-video").click();
        }
        for (const page of pages) await connected(page, null, "video call");
        await until(
          first,
          () => [...document.querySelectorAll("[data-testid=call-peer-tile] video")].some((v) => v.videoWidth > 0),
          null,
          "no video arrived in the video call",
          90_000,
        );
        // Screen sharing replaces the sent video and tells the others; the device bar switches
        // the camera during the call.
        await first.getByTestId("call-screen").click();
        await first.getByTestId("call-screen-tile").waitFor();
        await until(
          second,
          () => document.querySelector("[data-testid=call-peer-tile]")?.dataset.screen === "1",
          null,
          "the other view was not told about the shared screen",
        );
        await first.screenshot({ path: join(shots, "chat-call-dark.png") });
        await first.getByTestId("call-screen").click();
        await until(
          second,
          () => document.querySelector("[data-testid=call-peer-tile]")?.dataset.screen === "0",
          null,
          "the end of the screen share was not told",
        );
        check((await first.getByTestId("call-screen-tile").count()) === 0, "the screen tile stayed");
        await first.getByTestId("call-devices").click();
        // The bar lists the devices once the browser has enumerated them.
        await until(
          first,
          () => [...document.querySelectorAll("[data-testid=call-camera-select] option")].some((o) => o.value !== ""),
          null,
          "the device bar lists no camera",
        );
        const cameras = await first
          .locator("[data-testid=call-camera-select] option")
          .evaluateAll((options) => options.map((option) => option.value).filter(Boolean));
        check(cameras.length > 0, "the device bar lists no camera");
        await first.getByTestId("call-camera-select").selectOption(cameras[0]);
        await until(
          second,
          () => [...document.querySelectorAll("[data-testid=call-peer-tile] video")].some((v) => v.videoWidth > 0),
          null,
          "no video after the camera switch",
        );
        check((await first.getByTestId("call-warning").count()) === 0, "the camera switch warned");
        check(problems.length === 0, `page problems: ${problems.join("; ")}`);
      } finally {
        await browser.close();
        await service.stop();
      }
    },
    { group },
  );
}
