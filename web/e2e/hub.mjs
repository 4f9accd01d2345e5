// The hub against its own service: a file shared with a download cap downloads from the local
// link the page copies until the link is revoked; a quick contact is added and filtered by its
// role; the hub opens again on the tab it was left on; the Zozuz and security tab asks for no
// list and its single-file check reads in the page's language. Run with `--only hub`.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { acceptedTerms, addApiCalls, poll, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

export function registerHubTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  test("hub: a capped share downloads from its local link until revoked, the tab is kept, the check reads in English", async ({
    browser,
  }) => {
    const service = addApiCalls(
      await startService(serviceBinary, dist, {
        prepare: (home) => writeFileSync(join(home, "report.txt"), "quarterly figures\n"),
      }),
    );
    try {
      await setLook(service, { language: "en", theme: "light" });
      const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: service.baseUrl });
      const asked = [];
      page.on("request", (request) => {
        const path = new URL(request.url()).pathname;
        if (path.startsWith("/api/shares") || path.startsWith("/api/contacts") || path.startsWith("/api/tickets"))
          asked.push(`${request.method()} ${path}`);
      });
      await page.goto(`${service.baseUrl}/?app=hub&token=${service.token}`);
      await page.getByTestId("hub-shares").waitFor({ timeout: 15_000 });

      // A link with a cap of 2: the row counts its downloads against the cap.
      await page.getByTestId("hub-share-uri").fill(`local://${join(service.home, "report.txt")}`);
      await page.getByTestId("hub-share-cap").fill("2");
      await page.getByTestId("hub-share-create").click();
      const row = page.getByTestId("hub-share").first();
      await row.waitFor();
      check(
        (await row.getByTestId("hub-share-downloads").textContent()) === "Downloads: 0/2",
        "a new capped link does not count 0 of 2 downloads",
      );

      // The local link the page copies is the service's own share page, and it serves the file.
      await row.getByTestId("hub-share-local").click();
      await until(
        page,
        () => document.body.textContent.includes("Direct local download link copied."),
        null,
        "no copy notice",
      );
      const local = await page.evaluate(() => navigator.clipboard.readText());
      const slug = await row.getAttribute("data-slug");
      check(local === `${service.baseUrl}/s/${slug}`, `the copied local link is ${local}`);
      const first = await fetch(local);
      check(first.ok && (await first.text()) === "quarterly figures\n", `the local link answered ${first.status}`);

      // Revoked in place, without asking; the link then serves nothing.
      await row.getByTestId("hub-share-revoke").click();
      await until(
        page,
        () => document.querySelector("[data-testid=hub-share]")?.getAttribute("data-revoked") === "true",
        null,
        "the link was not marked revoked",
      );
      await poll(
        async () => (await (await fetch(local)).text()) !== "quarterly figures\n",
        "a revoked link still serves the file",
      );
      await page.screenshot({ path: join(artifacts, "hub-shares.png") });

      // A quick contact of the client role, found by its chip and not by the colleague chip.
      await page.getByTestId("hub-tab-benthalursia").click();
      await page.getByTestId("hub-contact-name").fill("Anna Client");
      await page.getByTestId("hub-contact-role").selectOption("client");
      await page.getByTestId("hub-contact-create").click();
      await page.locator("[data-testid=hub-contact]", { hasText: "Anna Client" }).waitFor();
      await page.getByTestId("hub-contact-filter-colleague").click();
      check(
        (await page.locator("[data-testid=hub-contact]", { hasText: "Anna Client" }).count()) === 0,
        "the colleague chip shows a client",
      );
      await page.getByTestId("hub-contact-filter-client").click();
      await page.locator("[data-testid=hub-contact]", { hasText: "Anna Client" }).waitFor();

      // In the main window, left for another module and opened again, the hub is on the tab it
      // was left on (an "app" address is a pop-out, which starts on the tab it names).
      const openFromPalette = async (id) => {
        await page.keyboard.press("Control+Shift+P");
        await page.locator(".palette-input").fill(id);
        await page.locator(`.palette-row.active[data-command="cmd-app-${id}"]`).waitFor();
        await page.locator(".palette-input").press("Enter");
      };
      await page.goto(`${service.baseUrl}/?token=${service.token}`);
      await page.getByTestId("commander").waitFor({ timeout: 15_000 });
      await openFromPalette("hub");
      await page.getByTestId("hub-tab-benthalursia").click();
      await page.getByTestId("hub-contacts").waitFor();
      await openFromPalette("gantrell");
      await page.getByTestId("roles-view").waitFor({ timeout: 15_000 });
      await openFromPalette("hub");
      await page.getByTestId("hub-contacts").waitFor({ timeout: 15_000 });

      // The cloud tab lists nothing; the check of the shared file reads in English.
      asked.length = 0;
      await page.getByTestId("hub-tab-cloud").click();
      await page.getByTestId("hub-git-uri").fill(`local://${join(service.home, "report.txt")}`);
      await page.getByTestId("hub-scan").click();
      const result = page.getByTestId("hub-scan-result");
      await result.waitFor();
      const text = await result.textContent();
      check(text.startsWith("report.txt — "), `the check names "${text}"`);
      check(
        text.includes("Local signature check: No known test virus or suspicious header was found."),
        `the check's lines are not in English: "${text}"`,
      );
      check(asked.length === 0, `the cloud tab asked for ${asked.join(", ")}`);
      await page.screenshot({ path: join(artifacts, "hub-cloud.png") });
      await context.close();

      // On a phone the share rows' texts stay clear of their buttons, and the location boxes of
      // the share form and the check keep room to type in.
      const phone = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms]);
      await phone.page.goto(`${service.baseUrl}/?app=hub&token=${service.token}`);
      await phone.page.getByTestId("hub-share").first().waitFor({ timeout: 15_000 });
      const crowded = () =>
        [...document.querySelectorAll("[data-testid=hub-share]")].flatMap((row) => {
          const text = row.querySelector(".pj-grow");
          const box = text.getBoundingClientRect();
          const overlaps = [...row.querySelectorAll("button, a")].some((button) => {
            const other = button.getBoundingClientRect();
            return other.left < box.right && other.right > box.left && other.top < box.bottom && other.bottom > box.top;
          });
          return text.scrollWidth > text.clientWidth || overlaps ? [row.dataset.slug] : [];
        });
      const inputWidth = (id) =>
        phone.page.getByTestId(id).evaluate((input) => Math.round(input.getBoundingClientRect().width));
      const rows = await phone.page.evaluate(crowded);
      check(rows.length === 0, `390 px: the share rows ${rows} crowd their buttons`);
      const shareWidth = await inputWidth("hub-share-uri");
      check(shareWidth >= 150, `390 px: the share location box is ${shareWidth} px wide`);
      await phone.page.getByTestId("hub-tab-cloud").click();
      const checkWidth = await inputWidth("hub-git-uri");
      check(checkWidth >= 150, `390 px: the check's location box is ${checkWidth} px wide`);
      await phone.page.getByTestId("hub-tab-gwendorel").click();
      await phone.page.getByTestId("hub-share").first().waitFor();
      await phone.page.screenshot({ path: join(artifacts, "hub-shares-390.png") });
      await phone.context.close();
    } finally {
      await service.stop();
    }
  });
}
