// An English and a German walk over every module of the registry: each module page and each of
// its tabs shows no Hungarian text and no raw code (a snake_case or UPPER_CASE word shown as text),
// on a service holding a little of everything (a role and its assignment, a note, a project, a
// knowledge-base document, a vault secret, a person, a queue job, an automation, a channel). Run
// with `--only language-walk`.
import { readFileSync } from "node:fs";
import { acceptedTerms, addApiCalls, setLook, startService } from "./service.mjs";

// Every module of the registry, each row of which opens with its id.
const kModules = [
  ...readFileSync(new URL("../src/shell/registry.ts", import.meta.url), "utf8").matchAll(/^ {2}\[\n {4}"([a-z]+)",/gm),
].map((match) => match[1]);

const kDesktop = { width: 1320, height: 840 };

// Hungarian by its letters (ő and ű are written by no other language the page speaks) or by one of
// its common words, which neither English nor German has.
const kHungarianWords = [
  "és",
  "vagy",
  "nincs",
  "nem",
  "még",
  "már",
  "új",
  "egy",
  "fájl",
  "fájlok",
  "mappa",
  "gép",
  "hiba",
  "mentés",
  "törlés",
  "betöltés",
  "keresés",
  "kész",
  "összes",
  "jegyzet",
  "feladat",
  "szerepkör",
  "beállítások",
  "letöltés",
  "frissítés",
  "helyi",
  "felhő",
];

// Names that are written like codes but are the names of things, the same in every language: a
// processor architecture, a program, the quantisation types of GGUF model files.
const kProperNames = ["x86_64", "mlx_lm", "Q4_K_M", "Q4_K_S", "Q5_K_M", "Q6_K", "Q8_0", "F16"];

/** The texts of the page a person reads that look Hungarian or like a raw code; evaluated in the
 *  page. Names, paths, file lists and code shown as code (`code`, `pre`, `kbd`, mono text, an
 *  element marked `translate="no"`) are the user's data, not the interface's words. */
function suspectTexts([hungarianWords, properNames]) {
  // The commander's file list shows the names of the user's files.
  const data =
    "script, style, code, pre, kbd, samp, textarea, [contenteditable=true], .fc-mono, [translate=no], [data-testid=fc-body]";
  const words = hungarianWords.join("|");
  const hungarian = new RegExp(`[őűŐŰ]|(?<![\\p{L}])(?:${words})(?![\\p{L}])`, "iu");
  // A code: lower-case words joined by "_" or upper-case words joined by "_", standing alone (not
  // a file name, path, address or identifier with a long number in it).
  const codes =
    /(?<![\p{L}\d./:@\\-])(?:[a-z][a-z0-9]*(?:_[a-z0-9]+)+|[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)(?![\p{L}\d./@\\-])/gu;
  const isName = (token) =>
    properNames.includes(token) ||
    token.split("_").some((part) => /^[0-9a-f]{8,}$/i.test(part) || /^\d{4,}$/.test(part));
  const found = [];
  const look = (text, where) => {
    const shown = text.replace(/\s+/g, " ").trim();
    if (!shown) return;
    if (hungarian.test(shown)) found.push(`Hungarian${where}: "${shown.slice(0, 140)}"`);
    for (const token of shown.match(codes) ?? [])
      if (!isName(token)) found.push(`raw code "${token}"${where}: "${shown.slice(0, 140)}"`);
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!element || element.closest(data) || !element.checkVisibility()) continue;
    look(node.textContent ?? "", "");
  }
  for (const element of document.querySelectorAll("[placeholder], [aria-label], [title]")) {
    if (element.closest(data) || !element.checkVisibility()) continue;
    for (const name of ["placeholder", "aria-label", "title"]) {
      const value = element.getAttribute(name);
      if (value) look(value, ` (${name})`);
    }
  }
  return [...new Set(found)];
}

/** Gives the service a little of everything the views list. */
async function seed(service, check) {
  const ok = async (method, path, body) => {
    const answer = await service.call(method, path, body);
    check(answer.status < 300, `${method} ${path} answered ${answer.status}: ${answer.text}`);
    return answer.json;
  };
  const { role } = await ok("POST", "/api/roles", { name: "Reviewer" });
  await ok("POST", "/api/roles/assignments", { role_id: role.id, subject_type: "user", subject_id: "ada@example.com" });
  await ok("POST", "/api/notes", { title: "Weekly review", body: "Plan the week" });
  const project = await ok("POST", "/api/projects", { name: "Launch" });
  await ok("POST", `/api/projects/${project.id}/tasks`, { title: "Draft the announcement" });
  await ok("POST", "/api/brain/ingest/manual", { title: "Release plan", raw_markdown: "# Release plan\n\nShip it." });
  await ok("POST", "/api/vault/init", { password: "correct horse battery" });
  await ok("POST", "/api/vault/secrets", { name: "Deploy key", kind: "ssh_key", value: "not a real key" });
  await ok("POST", "/api/contacts/person", { name: "Ada Lovelace" });
  await ok("POST", "/api/queue/jobs", { title: "Photos", job_type: "photo_ai_batch", shard_inputs: ["a", "b"] });
  await ok("POST", "/api/automations", {
    name: "Folder watch",
    description: "Tells when the folder grows",
    enabled: true,
    trigger_kind: "watch",
    event_type: "folder_size_exceeds",
    watch_path: "/tmp",
    interval_minutes: 60,
    cooldown_minutes: 15,
    condition_logic: "all",
    conditions: [],
    action_kind: "notify_in_app",
  });
  await ok("POST", "/api/connect/channels", {
    name: "Hook",
    provider: "webhook",
    auth_mode: "none",
    endpoint_url: "http://127.0.0.1:9/hook",
  });
}

export function registerLanguageWalkTests({ test, check, until, openPage, serviceBinary, dist }) {
  test(
    "language-walk: an English and a German walk over every module shows no Hungarian text and no raw code",
    async ({ browser }) => {
      const service = addApiCalls(await startService(serviceBinary, dist));
      try {
        check(kModules.length >= 20, `the registry lists only ${kModules.length} modules`);
        await seed(service, check);
        const findings = [];
        for (const language of ["en", "de"]) {
          await setLook(service, { language });
          const { context, page } = await openPage(browser, kDesktop, [acceptedTerms]);
          await page.goto(`${service.baseUrl}/?token=${service.token}`);
          await page.getByTestId("commander").waitFor({ timeout: 15_000 });
          await until(
            page,
            (lang) => document.documentElement.lang.startsWith(lang),
            language,
            `the page is not in ${language}`,
          );
          for (const id of kModules) {
            await page.goto(`${service.baseUrl}/?app=${id}&token=${service.token}`);
            await until(
              page,
              (module) =>
                document.querySelector(`main.module-area[data-module="${module}"]`) !== null &&
                document.querySelector("main.module-area [aria-busy=true]") === null &&
                document.querySelector("main.module-area")?.children.length > 0,
              id,
              `the ${id} page did not load`,
            );
            await page.waitForLoadState("networkidle", { timeout: 5_000 }).catch(() => {});
            // A text found on the page is reported once, not again under each tab that keeps it.
            const seen = new Set();
            const note = (where, texts) => {
              for (const text of texts.filter((text) => !seen.has(text))) {
                seen.add(text);
                findings.push(`${language} ${id}${where}: ${text}`);
              }
            };
            note("", await page.evaluate(suspectTexts, [kHungarianWords, kProperNames]));
            // The module's tabs, and the inline tabs drawn as a row of buttons.
            const tabs = page.locator("main.module-area [role=tab], main.module-area .fc-tabs-inline > button");
            const count = await tabs.count();
            for (let i = 0; i < count; i++) {
              const tab = tabs.nth(i);
              if (
                !(await tab.isVisible()) ||
                (await tab.isDisabled()) ||
                (await tab.getAttribute("aria-selected")) === "true"
              )
                continue;
              const name = (await tab.innerText()).replace(/\s+/g, " ").trim();
              await tab.click();
              await page.waitForLoadState("networkidle", { timeout: 5_000 }).catch(() => {});
              note(` [${name}]`, await page.evaluate(suspectTexts, [kHungarianWords, kProperNames]));
            }
          }
          await context.close();
        }
        check(findings.length === 0, `${findings.length} texts:\n${findings.join("\n")}`);
      } finally {
        await service.stop();
      }
    },
    { group: "language-walk" },
  );
}
