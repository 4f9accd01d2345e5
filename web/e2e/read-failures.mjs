// The list views with a token the service refuses: each says why its list could not be read, and
// none shows its empty state ("No notes."), which would tell the user the data were gone.
import { acceptedTerms } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

// The page's language when the service cannot be asked for the workspace's.
const englishPage = () => localStorage.setItem("varmello2-lang", "en");

// Each list (a module, and the tab it is on) with the text of its empty list and what it says
// instead: the refusal itself, or, for the file commander, whose panes leave the refusal to the
// frame's banner, that the folder could not be read.
const kEmptyLists = [
  { module: "varmello", empty: "Empty folder", instead: "The folder cannot be read." },
  { module: "wendolary", empty: "No notes." },
  { module: "haldervinor", empty: "No projects yet." },
  { module: "tessorin", empty: "No documents to show." },
  { module: "pellinor", empty: "No items. Capture the clipboard or create a new item." },
  { module: "thaddrien", empty: "No agent." },
  { module: "thaddrien", tab: "ag-tab-sessions", empty: "No session." },
  { module: "thaddrien", tab: "ag-tab-models", empty: "No local model." },
  { module: "thaddrien", tab: "ag-tab-files", empty: "No workspace file." },
  { module: "thaddrien", tab: "ag-tab-squads", empty: "No squad yet." },
  { module: "thaddrien", tab: "ag-tab-workflows", empty: "No workflow yet." },
  { module: "jorrimund", empty: "No jobs in the queue." },
  { module: "vault", empty: "Welcome to the 3-2-1 catalogue!" },
  { module: "ustervane", empty: "No matching models." },
  { module: "draevolinth", empty: "No configured channels yet." },
  { module: "ysmerwood", empty: "No documents." },
  { module: "ysmerwood", tab: "kb-tab-scope", empty: "No visible documents." },
  { module: "astrevina", empty: "No connections yet. Choose a provider above." },
  { module: "brindlet", tab: "bc-tab-queue", empty: "No transfer jobs in queue yet." },
  { module: "brindlet", tab: "bc-tab-history", empty: "No matching history entries." },
];

export function registerReadFailuresTests({ test, check, openPage }) {
  test("read-failures: with a refused token every list view says why its list is not there, not that it is empty", async ({
    browser,
    service,
  }) => {
    const { context, page } = await openPage(browser, kDesktop, [acceptedTerms, englishPage]);
    const wrong = `wrong-${service.token.slice(0, 8)}`;
    const found = [];
    for (const { module, tab, empty, instead = "Unauthorized" } of kEmptyLists) {
      const id = tab ? `${module} [${tab}]` : module;
      await page.goto(`${service.baseUrl}/?app=${module}&token=${wrong}`);
      if (tab) await page.getByTestId(tab).click({ timeout: 15_000 });
      // The refusal is said by the frame's banner; the view says it (or its own words) once it
      // has read, or, where a view only notifies it, its notice does.
      const said = await page
        .waitForFunction(
          (words) => {
            const area = document.querySelector("main.module-area")?.innerText ?? "";
            if (words !== "Unauthorized") return area.includes(words);
            return document.body.innerText.split(words).length - 1 >= 2;
          },
          instead,
          { timeout: 30_000 },
        )
        .then(
          () => true,
          () => false,
        );
      if (!said) found.push(`${id} never says "${instead}"`);
      // The tab's own reads may answer after the one that said it: the page's reads are over
      // when no request has been open for a while.
      await page.waitForLoadState("networkidle", { timeout: 10_000 }).catch(() => {});
      const text = await page.locator("main.module-area").innerText();
      if (text.includes(empty)) found.push(`${id} shows "${empty}"`);
      if (!text.includes(instead)) found.push(`${id} does not say "${instead}" where its list is`);
    }
    check(found.length === 0, `list views show their empty state after a refused read:\n${found.join("\n")}`);
    await context.close();
  });
}
