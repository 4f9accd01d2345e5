// Calls through the guest call page and "/ws/call": two chromium pages with fake media devices
// join one room, both get connected with a received stream, the microphone level goes above
// zero, and a 5 s recording of the received stream plays back; two more pages, each in a room of
// its own, connect by the manual offer and answer codes alone. Run with `--only call`.
import { chromium } from "playwright-core";
import { startService } from "./service.mjs";

const kChromium = process.env.QUENDRIAL_CHROMIUM ?? "/usr/bin/chromium";

export function registerCallTests({ test, check, until, serviceBinary, dist }) {
  const group = "call";

  test(
    "call: two pages connect through /ws/call, hear each other and record 5 s that plays back",
    async () => {
      const service = await startService(serviceBinary, dist);
      const browser = await chromium.launch({
        executablePath: kChromium,
        headless: true,
        args: [
          "--no-sandbox",
          "--disable-gpu",
          "--use-fake-ui-for-media-stream",
          "--use-fake-device-for-media-stream",
          "--autoplay-policy=no-user-gesture-required",
        ],
      });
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
            () => document.getElementById("status").textContent.startsWith("Kapcsolódva"),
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
    "call: the manual offer and answer codes connect two pages without the socket",
    async () => {
      const service = await startService(serviceBinary, dist);
      const browser = await chromium.launch({
        executablePath: kChromium,
        headless: true,
        args: ["--no-sandbox", "--disable-gpu", "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream"],
      });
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
          () => document.getElementById("error").textContent.includes("nem olvasható"),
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
}
