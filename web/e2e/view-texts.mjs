// The texts of the views in the page's language: the monitor's alerts, which the service writes
// in Hungarian, a refusal the service words in Hungarian, and the contacts' counts, each with its
// noun in the number it needs. Run with `--only view-texts`.
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

export function registerViewTextsTests({ test, check, until, openPage, serviceBinary, dist }) {
  const text = (page, selector) => page.locator(selector).first().innerText();

  test("view-texts: the monitor's CPU alert and the counts of the contacts and the organisation chart read in German, English and Hungarian", async ({
    browser,
  }) => {
    const service = addApiCalls(await startService(serviceBinary, dist));
    try {
      // every snapshot raises the processor and memory alerts
      const rules = await service.call("PUT", "/api/monitor/rules", { cpu_used_pct_max: 0, ram_used_pct_max: 0 });
      check(rules.status === 200, `the rules answered ${rules.status}`);
      const company = (await service.call("POST", "/api/companies", { name: "Acme GmbH", company_type: "own" })).json;
      await service.call("POST", "/api/contacts/person", { name: "Ada Alone", company_id: company.id });

      const expected = {
        de: {
          alert: /^Hohe CPU-Last: [\d.]+% \(Schwelle: 0\.0%\)$/,
          count: "1 Person · 1 Unternehmen",
          node: "1 Person",
          staff: "1 Mitarbeiter/in",
        },
        en: {
          alert: /^High CPU load: [\d.]+% \(threshold: 0\.0%\)$/,
          count: "1 person · 1 company",
          node: "1 person",
          staff: "1 staff member",
        },
        hu: {
          alert: /^Magas CPU terhelés: [\d.]+% \(küszöb: 0\.0%\)$/,
          count: "1 személy · 1 cég",
          node: "1 fő",
          staff: "1 munkatárs",
        },
      };
      for (const [language, want] of Object.entries(expected)) {
        await setLook(service, { language });
        const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?app=kelvastrope&token=${service.token}`);
        await page.getByTestId("monitor-tab-alerts").click({ timeout: 15_000 });
        await page.locator(".mon-row.warn, .mon-row.critical").first().waitFor({ timeout: 15_000 });
        const alert = await text(page, ".mon-row.warn .mon-row-name, .mon-row.critical .mon-row-name");
        check(want.alert.test(alert), `the ${language} page shows the CPU alert as "${alert}"`);

        await page.goto(`${service.baseUrl}/?app=benthalursia&token=${service.token}`);
        await until(
          page,
          (count) => document.querySelector("[data-testid=contacts-count]")?.textContent === count,
          want.count,
          `the ${language} page counts the directory as "${await page
            .getByTestId("contacts-count")
            .textContent()
            .catch(() => "")}", not "${want.count}"`,
        );
        await page.getByTestId("contacts-mode-tree").click();
        const node = await text(page, "[data-testid=contacts-tree-node] .fc-muted");
        check(node.endsWith(want.node), `the ${language} company tree counts "${node}"`);

        await page.goto(`${service.baseUrl}/?app=tollevarmiquen&token=${service.token}`);
        await page.getByTestId("organigram-counts").waitFor({ timeout: 15_000 });
        const counts = (await page.getByTestId("organigram-counts").innerText()).split(" · ");
        check(counts[1] === want.staff, `the ${language} organisation chart counts ${JSON.stringify(counts)}`);
        await context.close();
      }
    } finally {
      await service.stop();
    }
  });

  test("view-texts: a refusal the service words in Hungarian reads in English on an English and a German page", async ({
    browser,
  }) => {
    const service = addApiCalls(await startService(serviceBinary, dist));
    try {
      const refusal = {
        // no German text is written for it: the German page falls back to English
        de: /^No folder can be made in the service's own folders \(settings, keys, data\): \/.*\/\.config\/quendrial$/,
        en: /^No folder can be made in the service's own folders \(settings, keys, data\): \/.*\/\.config\/quendrial$/,
        hu: /^A szolgáltatás saját mappáiban nem hozható létre mappa \(beállítások, kulcsok, adatok\): \/.*\/\.config\/quendrial \(No folder/,
      };
      for (const [language, want] of Object.entries(refusal)) {
        await setLook(service, { language });
        const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
        await page.goto(`${service.baseUrl}/?token=${service.token}`);
        await page.getByTestId("commander").waitFor({ timeout: 15_000 });
        // a page in another language loads the service's texts once it has started
        if (language !== "hu")
          await until(
            page,
            () =>
              performance
                .getEntriesByType("resource")
                .some((entry) => /service-answers/.test(entry.name) && entry.responseEnd > 0),
            [],
            `the ${language} page did not load the service's texts`,
          );
        const pane = page.getByTestId("pane-left");
        await pane.getByTestId("fc-crumbs").click({ position: { x: 5, y: 5 } });
        await pane.getByTestId("fc-path-input").fill(`local://${service.configDir}`);
        await pane.getByTestId("fc-path-input").press("Enter");
        await until(
          page,
          (uri) => {
            const element = document.querySelector("[data-testid=pane-left]");
            return element?.getAttribute("data-uri") === uri && element.getAttribute("data-loading") === "0";
          },
          `local://${service.configDir}`,
          `the ${language} page did not list the service's folder`,
        );
        await pane.locator(".fc-footer").click();
        await page.keyboard.press("F7");
        await page.getByTestId("dialog-input").fill("made-here");
        await page.getByTestId("dialog-input").press("Enter");
        const alert = page.locator("[data-testid=dialog-mkdir] [role=alert]");
        await alert.waitFor({ timeout: 15_000 });
        const shown = await alert.innerText();
        check(want.test(shown), `the ${language} page shows the refusal as "${shown}"`);
        await context.close();
      }
    } finally {
      await service.stop();
    }
  });
}
