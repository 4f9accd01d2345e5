// Headless chromium with fake media devices (a test pattern camera and a beeping microphone, or
// the sound file an extra argument names), granted without a permission prompt.
import { chromium } from "playwright-core";

const kChromium = process.env.QUENDRIAL_CHROMIUM ?? "/usr/bin/chromium";

/** Launches chromium with fake media and `extraArgs` after the common switches. */
export function launchWithFakeMedia(extraArgs = []) {
  return chromium.launch({
    executablePath: kChromium,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
      ...extraArgs,
    ],
  });
}
