// The list views with a token the service refuses: each says why its list could not be read, and
// none shows its empty state ("No notes."), which would tell the user the data were gone.
import { acceptedTerms } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };

// The page's language when the service cannot be asked for the workspace's.
const englishPage = () => localStorage.setItem("varmello2-lang", "en");

// Each module with the text of its empty list and what it says instead: the refusal itself, or,
// for the file commander, whose panes leave the refusal to the frame's banner, that the folder
// could not be read.
const kEmptyLists = [
  ["varmello", "Empty folder", "The folder cannot be read."],
  ["wendolary", "No notes."],
  ["haldervinor", "No projects yet."],
  ["tessorin", "No documents to show."],
  ["pellinor", "No items. Capture the clipboard or create a new item."],
  ["thaddrien", "No agent."],
  ["jorrimund", "No jobs in the queue."],
  ["vault", "Welcome to the 3-2-1 catalogue!"],
  ["ustervane", "No matching models."],
  ["draevolinth", "No configured channels yet."],
  ["ysmerwood", "No documents."],
  ["astrevina", "No connections yet. Choose a provider above."],
];

export function registerReadFailuresTests({ test, check, openPage }) {
  test("read-failures: with a refused token every list view says why its list is not there, not that it is empty", async ({
    browser,
    service,
  }) => {
    const { context, page } = await openPage(browser, kDesktop, [acceptedTerms, englishPage]);
    const wrong = `wrong-${service.token.slice(0, 8)}`;
    const found = [];
    for (const [id, empty, instead = "Unauthorized"] of kEmptyLists) {
      await page.goto(`${service.baseUrl}/?app=${id}&token=${wrong}`);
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
      const text = await page.locator("main.module-area").innerText();
      if (text.includes(empty)) found.push(`${id} shows "${empty}"`);
      if (!text.includes(instead)) found.push(`${id} does not say "${instead}" where its list is`);
    }
    check(found.length === 0, `list views show their empty state after a refused read:\n${found.join("\n")}`);
    await context.close();
  });
}
