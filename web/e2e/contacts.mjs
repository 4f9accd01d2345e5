// The contacts and organisation-chart views against their own service: a thousand people
// imported from a CSV file and from a vCard file that an independent library (ical.js) wrote,
// duplicates found and merged and the merge undone, the exported vCards read back by that
// library, the QR vCard read back by Debian's zbarimg, and the organigram with its managers and
// machine owners after edits. Screenshots of the directory, the dossier and the organigram in
// both themes. Run with `--only contacts`.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import ICAL from "ical.js";
import { sidewaysProblems } from "./layout-check.mjs";
import { acceptedTerms, startService } from "./service.mjs";

const kDesktop = { width: 1320, height: 840 };
const kPhone = { width: 390, height: 844 };
const kHalf = 500;
const kDuplicates = 10;

const pad = (n) => String(n).padStart(4, "0");
const csvPerson = (i) => ({
  name: `Csv Person ${pad(i)}`,
  email: `csv${pad(i)}@example.com`,
  phone: `+36 20 ${String(1_000_000 + i)}`,
  company: i % 3 === 0 ? "Acme Kft" : "",
  title: `Analyst ${i}`,
});
// The first few vCard people share a phone number (written differently) with a CSV person.
const vcardPerson = (i) => ({
  name: `Vcard Person ${pad(i)}`,
  email: `vcard${pad(i)}@example.org`,
  phone: i < kDuplicates ? `(36) 20-${1_000_000 + i}` : `+36 70 ${2_000_000 + i}`,
  company: "Globex Zrt",
  title: `Engineer ${i}`,
  note: `Met at the fair\nfollow up in spring ${i}`,
});

// A few people the CSV names by their relation instead of "person", as other address books and
// CRMs write it, and the role each must get.
const kCsvRelations = new Map([
  [100, ["client", "client"]],
  [101, ["Customer", "client"]],
  [102, ["Ügyfél", "client"]],
  [103, ["vendor", "supplier"]],
]);

function csvFile() {
  const lines = ["kind,name,email,phone,company,title,tags"];
  for (const name of ["Acme Kft", "Globex Zrt", "Initech Bt"]) lines.push(`company,${name},,,,,partners`);
  for (let i = 0; i < kHalf; i++) {
    const p = csvPerson(i);
    const kind = kCsvRelations.get(i)?.[0] ?? "person";
    lines.push([kind, p.name, p.email, p.phone, p.company, p.title, "csv;e2e"].join(","));
  }
  return lines.join("\r\n");
}

function vcardFile() {
  const cards = [];
  for (let i = 0; i < kHalf; i++) {
    const p = vcardPerson(i);
    const card = new ICAL.Component(["vcard", [], []]);
    card.addPropertyWithValue("version", "4.0");
    card.addPropertyWithValue("fn", p.name);
    card.addPropertyWithValue("email", p.email);
    card.addPropertyWithValue("tel", p.phone);
    card.addPropertyWithValue("org", p.company);
    card.addPropertyWithValue("title", p.title);
    card.addPropertyWithValue("note", p.note);
    cards.push(card.toString());
  }
  return cards.join("\r\n");
}

export function registerContactsTests({ test, check, until, openPage, artifacts, serviceBinary, dist }) {
  const group = "contacts";

  async function contactsService() {
    const service = await startService(serviceBinary, dist);
    service.call = async (method, path, body) => {
      const answer = await fetch(`${service.baseUrl}${path}`, {
        method,
        headers: { "x-varmello-token": service.token, "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await answer.text();
      let json = null;
      try {
        json = JSON.parse(text);
      } catch {
        // not JSON
      }
      return { status: answer.status, json, text };
    };
    return service;
  }

  async function setLook(service, values) {
    const list = (await service.call("GET", "/api/workspaces")).json;
    const current = Array.isArray(list) ? (list.find((w) => w.id === "default") ?? list[0]) : null;
    if (current) await service.call("PUT", `/api/workspaces/${current.id}`, { ...current, ...values });
  }

  async function openView(browser, service, id, testId, viewport = kDesktop) {
    const opened = await openPage(browser, viewport, [acceptedTerms]);
    await opened.page.goto(`${service.baseUrl}/?app=${id}&token=${service.token}`);
    await opened.page.getByTestId(testId).waitFor({ timeout: 15_000 });
    return opened;
  }

  const peopleOf = async (service) => (await service.call("GET", "/api/contacts/directory")).json.people;
  const byName = (people, name) => people.find((person) => person.name === name);

  async function importFile(page, path, expectedPeople) {
    await page.getByTestId("contacts-import").click();
    await page.getByTestId("contacts-import-file").setInputFiles(path);
    await until(
      page,
      () => document.querySelector("[data-testid=contacts-import-text]")?.value.length > 0,
      null,
      `${path} was not read into the dialogue`,
    );
    await page.getByTestId("contacts-import-run").click();
    await until(
      page,
      (n) => document.querySelector("[data-testid=contacts-count]")?.textContent.startsWith(`${n} people`),
      expectedPeople,
      `the directory does not count ${expectedPeople} people after importing ${path}`,
      30_000,
    );
  }

  async function selectByName(page, name) {
    await page.getByTestId("contacts-search").fill(name);
    await page.locator("[data-testid=contact-row]", { hasText: name }).first().click();
    await until(
      page,
      (n) => document.querySelector("[data-testid=dossier-name]")?.textContent === n,
      name,
      `the dossier does not show ${name}`,
    );
  }

  test(
    "contacts: 1000 people from CSV and vCard, duplicates merged and unmerged, vCard export and QR read back",
    async ({ browser }) => {
      const service = await contactsService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const csvPath = join(artifacts, "contacts-import.csv");
        const vcfPath = join(artifacts, "contacts-import.vcf");
        writeFileSync(csvPath, csvFile());
        writeFileSync(vcfPath, vcardFile());
        const { context, page, problems } = await openView(browser, service, "benthalursia", "contacts-view");
        await importFile(page, csvPath, kHalf);
        await importFile(page, vcfPath, 2 * kHalf);

        const imported = await peopleOf(service);
        check(imported.length === 2 * kHalf, `the service holds ${imported.length} people`);
        const sample = byName(imported, "Vcard Person 0042");
        check(sample?.email === "vcard0042@example.org" && sample.title === "Engineer 42", "a vCard field was lost");
        check(sample.notes === vcardPerson(42).note, `the vCard note reads ${JSON.stringify(sample?.notes)}`);
        const acme = (await service.call("GET", "/api/companies")).json.find((c) => c.name === "Acme Kft");
        check(
          byName(imported, "Csv Person 0003")?.company_id === acme?.id,
          "a CSV person is not linked to its company",
        );
        check(byName(imported, "Csv Person 0003").tags.join("|") === "csv|e2e", "CSV tags were not split");
        // Customers stay customers: the relation the file gave, and the default for the others.
        for (const [i, [kind, role]] of [...kCsvRelations, [0, ["person", "colleague"]]]) {
          const shown = byName(imported, csvPerson(i).name)?.role_tag;
          check(shown === role, `a CSV person of the kind ${kind} has the role ${shown}, not ${role}`);
        }

        // Duplicates: the shared phone numbers.
        await page.getByTestId("contacts-duplicates").click();
        await page.getByTestId("contacts-duplicates-dialog").waitFor();
        await until(
          page,
          (n) => document.querySelectorAll("[data-testid=contacts-cluster]").length === n,
          kDuplicates,
          "the detector does not show one cluster per shared phone",
        );
        const clusters = (await service.call("GET", "/api/contacts/duplicates")).json;
        const first = clusters[0];
        check(first.match_reason === "phone" && first.items.length === 2, "the first cluster is not a phone pair");
        const [target, source] = first.items.map((item) => byName(imported, item.name));
        await page.getByTestId("contacts-cluster-merge").first().click();
        await until(
          page,
          (n) => document.querySelectorAll("[data-testid=contacts-cluster]").length === n,
          kDuplicates - 1,
          "the merged cluster is still listed",
        );
        await page.keyboard.press("Escape");
        const merged = await peopleOf(service);
        const primary = merged.find((person) => person.id === target.id);
        check(primary.merged_children.map((c) => c.id).join() === source.id, "the primary does not list its source");
        check(primary.extra_emails.includes(source.email), "the source's e-mail was not folded into the primary");
        await until(
          page,
          (n) => document.querySelector("[data-testid=contacts-count]")?.textContent.startsWith(`${n} people`),
          2 * kHalf - 1,
          "the merged source is still listed",
        );

        // The merge undone from the dossier: both records as before (the source untouched, the
        // primary with its own name, e-mail and phone).
        await selectByName(page, target.name);
        await page.getByTestId("dossier-merged").waitFor();
        await page.getByTestId("contact-dossier").screenshot({ path: join(artifacts, "contacts-dossier-merged.png") });
        await page.getByTestId("dossier-unmerge").click();
        await page.getByTestId("dossier-merged").waitFor({ state: "detached" });
        const after = await peopleOf(service);
        const sourceAfter = after.find((person) => person.id === source.id);
        check(JSON.stringify(sourceAfter) === JSON.stringify(source), "the unmerged source differs from before");
        const primaryAfter = after.find((person) => person.id === target.id);
        // The primary keeps what the merge folded into it (the source's note and e-mail);
        // everything it had of its own is as before.
        check(primaryAfter.notes.includes(source.notes.trim()), "the folded note was not kept");
        check(
          target.tags.every((tag) => primaryAfter.tags.includes(tag)),
          "the primary lost a tag of its own",
        );
        for (const key of ["name", "email", "phone", "company", "company_id", "title", "role_tag"]) {
          check(
            JSON.stringify(primaryAfter[key]) === JSON.stringify(target[key]),
            `the primary's ${key} changed: ${JSON.stringify(primaryAfter[key])}`,
          );
        }
        check(primaryAfter.merged_children.length === 0, "the primary still lists a merged profile");
        // The dossier's history tab shows the merge from the audit chain (its audit chip keeps
        // only audit rows), and a logged call appears on the CRM tab's timeline.
        await page.getByTestId("dossier-tab-history").click();
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=activity-row][data-source=audit]")].some((row) =>
              row.textContent.includes("contacts_merge_person"),
            ),
          null,
          "the dossier's history lacks the merge's audit entry",
        );
        await page.getByTestId("history-filter-audit").click();
        check(
          await page.evaluate(() =>
            [...document.querySelectorAll("[data-testid=activity-row]")].every((row) => row.dataset.source === "audit"),
          ),
          "the audit chip left other rows",
        );
        await page.getByTestId("history-filter-notes").click();
        await until(
          page,
          () => ![...document.querySelectorAll("[data-testid=activity-row]")].some((r) => r.dataset.source === "audit"),
          null,
          "the notes chip still shows audit rows",
        );
        await page.getByTestId("dossier-tab-crm").click();
        await page.getByTestId("interaction-subject").fill("Called about the merge");
        await page.getByTestId("interaction-log").click();
        await page.locator("[data-testid=interaction-row]", { hasText: "Called about the merge" }).waitFor();
        const activity = (
          await service.call("GET", `/api/contacts/activity?kind=person&id=${encodeURIComponent(target.id)}`)
        ).json;
        check(activity.interactions.length === 1 && activity.audit_history.length >= 1, "the activity view differs");
        check((await service.call("GET", "/api/contacts/duplicates")).json.length === kDuplicates, "clusters lost");

        // The exported vCards, saved into the "Quendrial-Contacts" folder, read back by ical.js
        // with every field.
        await page.getByTestId("contacts-import").click();
        mkdirSync(join(service.home, "Downloads"), { recursive: true });
        const folder = join(service.home, "Downloads", "Quendrial-Contacts");
        const exportPath = join(folder, "quendrial_contacts.vcf");
        await page.getByTestId("contacts-export-vcf").click();
        for (let waited = 0; !existsSync(exportPath) && waited < 15_000; waited += 100) {
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        check(existsSync(exportPath), `the export is not in ${folder}`);
        const exported = readFileSync(exportPath, "utf8");
        await until(
          page,
          (path) => document.body.innerText.includes(`Saved: ${path}`),
          exportPath,
          "no toast names the saved vCard file",
        );
        // Where the service cannot save (the folder's name taken by a file), the browser downloads.
        rmSync(folder, { recursive: true });
        writeFileSync(folder, "not a folder");
        const [download] = await Promise.all([
          page.waitForEvent("download"),
          page.getByTestId("contacts-export-csv").click(),
        ]);
        check(download.suggestedFilename() === "quendrial_contacts.csv", "the CSV download is misnamed");
        rmSync(folder);
        // The refused save is the one expected console message here.
        const refused = problems.findIndex((problem) => problem.includes("status of 400"));
        check(refused >= 0, "the save into a taken folder name was not refused");
        problems.splice(refused, 1);
        await page.keyboard.press("Escape");
        const parsed = ICAL.parse(exported).map((jcard) => new ICAL.Component(jcard));
        check(parsed.length === 2 * kHalf + 3, `the export holds ${parsed.length} cards`);
        const card = parsed.find((c) => c.getFirstPropertyValue("fn") === "Vcard Person 0042");
        const expected = vcardPerson(42);
        check(card, "the export lacks Vcard Person 0042");
        check(card.getFirstPropertyValue("email") === expected.email, "EMAIL differs");
        check(card.getFirstPropertyValue("tel") === expected.phone, "TEL differs");
        check(String(card.getFirstPropertyValue("org")) === expected.company, "ORG differs");
        check(card.getFirstPropertyValue("title") === expected.title, "TITLE differs");
        check(card.getFirstPropertyValue("note") === expected.note, "NOTE differs");
        check(JSON.stringify(card.getFirstPropertyValue("n")) === '["0042","Vcard Person","","",""]', "N differs");
        const company = parsed.find((c) => c.getFirstPropertyValue("fn") === "Acme Kft");
        check(company?.getFirstPropertyValue("x-abshowas") === "COMPANY", "the company card is not marked");

        // The QR vCard read back by an independent decoder.
        await selectByName(page, "Csv Person 0003");
        await page.getByTestId("contact-dossier").screenshot({ path: join(artifacts, "contacts-dossier.png") });
        await page.getByTestId("dossier-qr").click();
        const qr = page.getByTestId("contacts-qr");
        await qr.waitFor();
        const qrPath = join(artifacts, "contacts-qr.png");
        await qr.screenshot({ path: qrPath });
        const shown = await page.getByTestId("contacts-qr-text").innerText();
        const decoded = execFileSync("zbarimg", ["--raw", "-q", "-Sbinary", qrPath]).toString("utf8");
        check(
          decoded.replace(/\r\n/g, "\n").trim() === shown.replace(/\r\n/g, "\n").trim(),
          `the QR code reads ${JSON.stringify(decoded)}`,
        );
        check(decoded.includes("FN:Csv Person 0003") && decoded.includes("ORG:Acme Kft"), "the QR vCard lacks fields");
        await page.keyboard.press("Escape");

        // A tag for two ticked rows at once.
        await page.getByTestId("contacts-search").fill("Csv Person 001");
        // The service answers the search with its page: the rows ticked are those of that page.
        await until(
          page,
          (needle) => {
            const names = [...document.querySelectorAll("[data-testid=contact-select]")].map((box) =>
              box.getAttribute("aria-label"),
            );
            return names.length >= 2 && names.every((name) => name?.includes(needle));
          },
          "Csv Person 001",
          "the search did not narrow the list",
        );
        const ticks = page.getByTestId("contact-select");
        await ticks.nth(0).check();
        await ticks.nth(1).check();
        await page.getByTestId("selection-tag").fill("bulk-e2e");
        await page.getByTestId("selection-tag-apply").click();
        await until(
          page,
          () => !document.querySelector("[data-testid=selection-tag]")?.value,
          null,
          "the bulk tag was not applied",
        );
        const tagged = (await peopleOf(service)).filter((person) => person.tags.includes("bulk-e2e"));
        check(
          tagged.map((person) => person.name).join() === "Csv Person 0010,Csv Person 0011",
          `the bulk tag reached ${tagged.map((person) => person.name).join()}`,
        );
        // A company made in its editor, then edited from its dossier.
        await page.getByTestId("contacts-new-company").click();
        await page.getByTestId("company-name").fill("Umbrella Kft");
        await page.getByTestId("company-company_type").selectOption("supplier");
        await page.getByTestId("company-tab-registry").click();
        await page.getByTestId("company-tax_number").fill("12345678-2-42");
        await page.getByTestId("company-save").click();
        await until(
          page,
          () => document.querySelector("[data-testid=dossier-name]")?.textContent === "Umbrella Kft",
          null,
          "the new company is not selected",
        );
        await page.getByTestId("dossier-edit").click();
        await page.getByTestId("company-tab-registry").click();
        await page.getByTestId("company-industry").fill("Pharma");
        await page.getByTestId("company-save").click();
        await page.getByTestId("contacts-company-editor").waitFor({ state: "detached" });
        const umbrella = (await service.call("GET", "/api/companies")).json.find((c) => c.name === "Umbrella Kft");
        check(
          umbrella?.industry === "Pharma" &&
            umbrella.tax_number === "12345678-2-42" &&
            umbrella.company_type === "supplier",
          `the company reads ${JSON.stringify(umbrella)}`,
        );
        check(problems.length === 0, `console problems: ${problems.join("; ")}`);
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openView(browser, service, "benthalursia", "contacts-view");
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.locator("[data-testid=contact-row]").first().waitFor();
          await shot.page.screenshot({ path: join(artifacts, `contacts-directory-${theme}.png`) });
          await selectByName(shot.page, target.name);
          await shot.page.screenshot({ path: join(artifacts, `contacts-dossier-${theme}.png`) });
          await shot.context.close();
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "contacts: a long unbroken name, position, group and CRM subject stay inside the directory, the company tree, the dossier, the group catalogue and the organisation chart's members and departments",
    async ({ browser }) => {
      const service = await contactsService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const long = "q".repeat(10_000);
        const person = { name: `P${long}`, email: "", phone: "", company: "", title: `T${long}`, address: "" };
        const imported = await service.call("POST", "/api/contacts/import", {
          people: [{ ...person, website: "", tags: [], notes: "" }],
          companies: [{ name: `K${long}`, email: "", phone: "", legal_form: "", tax_number: "", address: "" }],
          deduplicate: false,
        });
        check(imported.status === 200, `the import answered ${imported.status}`);
        await service.call("POST", "/api/contacts/groups", { name: `G${long}`, color: "#2563eb", description: long });
        const { context, page, problems } = await openView(browser, service, "benthalursia", "contacts-view");
        await page.getByTestId("contact-row").first().click();
        await page.getByTestId("dossier-tab-crm").click();
        await page.getByTestId("interaction-subject").fill(long);
        await page.getByTestId("interaction-log").click();
        await page.getByTestId("interaction-row").waitFor();
        // Boxes wider than themselves (the dossier scrolls, so a page-level check would not see
        // them), and the row's tick box inside the list.
        const wider = (selectors) =>
          page.evaluate(
            (list) =>
              [...document.querySelectorAll(list)]
                .filter((box) => box.scrollWidth > box.clientWidth + 1)
                .map((box) => `${box.dataset.testid ?? box.className} ${box.scrollWidth} > ${box.clientWidth}`),
            selectors,
          );
        const inDirectory = await wider(".ct-row-line, .ct-dossier-head, [data-testid=interaction-row]");
        const tick = await page.getByTestId("contact-select").first().boundingBox();
        const list = await page.locator(".ct-list").first().boundingBox();
        check(
          inDirectory.length === 0 && tick && list && tick.x >= list.x,
          `long texts push the directory or the dossier past their edges:\n${inDirectory.join("\n")}`,
        );
        // The company tree keeps a long name's type and head count in sight; the group catalogue
        // wraps a long group.
        await page.getByTestId("contacts-mode-tree").click();
        await page.getByTestId("contacts-tree-node").first().waitFor();
        const counts = await page.locator("[data-testid=contacts-tree-node] .fc-muted").first().boundingBox();
        check(counts && list && counts.x + counts.width <= list.x + list.width + 1, "the tree node's count is cut off");
        await page.getByTestId("contacts-groups").click();
        await page.getByTestId("group-row").waitFor();
        const inCatalogue = await wider("[data-testid=group-row]");
        check(inCatalogue.length === 0, `a long group runs past the catalogue:\n${inCatalogue.join("\n")}`);
        await page.keyboard.press("Escape");
        await service.call("POST", "/api/contacts/person", { name: "Dept member", department: `D${long}` });
        await page.goto(`${service.baseUrl}/?app=tollevarmiquen&token=${service.token}`);
        await page.getByTestId("organigram-member").first().waitFor();
        const inChart = await wider("[data-testid=organigram-member]");
        check(inChart.length === 0, `a long name pushes the member card past its edge:\n${inChart.join("\n")}`);
        await page.getByTestId("organigram-mode-departments").click();
        await page.getByTestId("organigram-department-group").first().waitFor();
        const inGroups = await wider("[data-testid=organigram-department-group]");
        check(inGroups.length === 0, `a long department runs past its group:\n${inGroups.join("\n")}`);
        check(problems.length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "contacts: a member edited in two organigram windows keeps both changes; the older copy is refused with the reason",
    async ({ browser }) => {
      const service = await contactsService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        await service.call("POST", "/api/contacts/person", { name: "Vera Shared", role_tag: "colleague" });
        const first = await openView(browser, service, "tollevarmiquen", "organigram-view");
        const second = await first.context.newPage();
        await second.goto(`${service.baseUrl}/?app=tollevarmiquen&token=${service.token}`);
        const editVera = async (page) => {
          const card = page.locator("[data-testid=organigram-member]", { hasText: "Vera Shared" });
          await card.getByTestId("organigram-edit").click();
          await page.getByTestId("organigram-member-dialog").waitFor();
        };
        // Both windows open the member as the chart read it; the second one saves first.
        await editVera(first.page);
        await editVera(second);
        await second.getByTestId("member-department").fill("Research");
        await second.getByTestId("member-save").click();
        await second.getByTestId("organigram-member-dialog").waitFor({ state: "detached" });
        await first.page.getByTestId("member-position").fill("Analyst");
        await first.page.getByTestId("member-save").click();
        await until(
          first.page,
          (wanted) => document.querySelector("[data-testid=organigram-member-dialog]")?.textContent.includes(wanted),
          "This record was changed in another window since you opened it.",
          "the save from the older copy was not refused with the reason",
        );
        let vera = (await service.call("GET", "/api/organigram")).json.people.find((p) => p.name === "Vera Shared");
        check(vera.department === "Research", `the other window's department was written over: ${vera.department}`);
        check(vera.org_position === "", `the refused save reached the service: ${vera.org_position}`);
        // Saved again, the typed position goes on top of the stored record.
        check(
          (await first.page.getByTestId("member-position").inputValue()) === "Analyst",
          "the typed position was lost",
        );
        await first.page.getByTestId("member-save").click();
        await first.page.getByTestId("organigram-member-dialog").waitFor({ state: "detached" });
        vera = (await service.call("GET", "/api/organigram")).json.people.find((p) => p.name === "Vera Shared");
        check(
          vera.department === "Research" && vera.org_position === "Analyst",
          `the service holds ${vera.department} / ${vera.org_position}`,
        );
        const problems = first.problems.filter((p) => !p.includes("409"));
        check(problems.length === 0, problems.join("\n"));
        await first.context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "contacts: the organigram shows managers and assigned machines after edits",
    async ({ browser }) => {
      const service = await contactsService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const saved = await service.call("POST", "/api/devices", { device_name: "Laptop-7" });
        check(saved.status === 200, `the device save answered ${saved.status}: ${saved.text}`);
        await service.call("POST", "/api/companies", { name: "Own Kft", company_type: "own" });
        const { context, page, problems } = await openView(browser, service, "tollevarmiquen", "organigram-view");

        await page.getByTestId("organigram-add").click();
        await page.getByTestId("member-name").fill("Olga Boss");
        await page.getByTestId("member-department").fill("Engineering");
        await page.getByTestId("member-position").fill("CTO");
        await page.getByTestId("member-save").click();
        const boss = page.locator("[data-testid=organigram-member]", { hasText: "Olga Boss" });
        await boss.waitFor();

        await boss.getByRole("button", { name: "+ Report" }).click();
        await page.getByTestId("member-name").fill("Ivan Worker");
        await page.getByTestId("member-save").click();
        const worker = page.locator("[data-testid=organigram-member][data-depth='1']", { hasText: "Ivan Worker" });
        await worker.waitFor();
        check((await page.getByTestId("member-department").count()) === 0, "the member dialogue stayed open");

        await page.getByTestId("organigram-tab-devices").click();
        const device = page.locator("[data-testid=organigram-device]", { hasText: "Laptop-7" });
        check((await device.getByTestId("organigram-device-owner").innerText()).startsWith("Unassigned"), "owned?");
        await device.getByTestId("organigram-assign").click();
        await page.getByTestId("device-owner").selectOption({ label: "Ivan Worker" });
        await page.getByTestId("device-save").click();
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=organigram-device-owner]")].some((n) =>
              n.textContent.startsWith("Ivan Worker"),
            ),
          null,
          "the device does not show its new owner",
        );
        await page.getByTestId("organigram-tab-chart").click();
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=organigram-member][data-depth='1']")].some(
              (n) => n.textContent.includes("Ivan Worker") && n.textContent.includes("Laptop-7"),
            ),
          null,
          "the chart does not show Ivan's machine under Olga",
        );
        // Department mode groups both under Engineering; the search keeps Ivan alone.
        await page.getByTestId("organigram-mode-departments").click();
        await page.locator("[data-testid=organigram-department-group]", { hasText: "Engineering (2)" }).waitFor();
        await page.getByTestId("organigram-search").fill("ivan");
        await page.locator("[data-testid=organigram-department-group]", { hasText: "Engineering (1)" }).waitFor();
        await page.getByTestId("organigram-search").fill("");
        await page.getByTestId("organigram-mode-hierarchy").click();
        const snapshot = (await service.call("GET", "/api/organigram")).json;
        const olga = snapshot.people.find((p) => p.name === "Olga Boss");
        const ivan = snapshot.people.find((p) => p.name === "Ivan Worker");
        check(ivan.manager_contact_id === olga.id, "the manager is not stored");
        check(snapshot.devices[0].owner_contact_id === ivan.id, "the owner is not stored");
        check(snapshot.unassigned_devices_count === 0, "the machine still counts as unassigned");

        // A role granted from Ivan's card shows on the card and in the permissions tab, reaches
        // his dossier's activity, and is revoked from its chip.
        // The built-in roles are stored with Hungarian names; the English page shows their English
        // names.
        const { id: roleId, name: roleName } = snapshot.roles[0];
        await worker.getByTestId("organigram-grant-role").click();
        await page.getByTestId("grant-role").selectOption(roleId);
        const shownName = (
          await page.locator(`[data-testid=grant-role] option[value='${roleId}']`).textContent()
        ).trim();
        check(shownName !== roleName, `the built-in role is shown with its stored name ${roleName}`);
        await page.getByTestId("grant-notes").fill("on call");
        await page.getByTestId("grant-save").click();
        await worker.getByTestId("organigram-role").filter({ hasText: shownName }).waitFor();
        const granted = (await service.call("GET", "/api/roles/assignments")).json;
        check(
          granted.length === 1 && granted[0].subject_id === ivan.id && granted[0].notes === "on call",
          `the grant reads ${JSON.stringify(granted)}`,
        );
        const activity = (await service.call("GET", `/api/contacts/activity?kind=person&id=${ivan.id}`)).json;
        check(activity.roles.length === 1 && activity.roles[0].role_name === roleName, "the activity has no role");
        await page.getByTestId("organigram-tab-permissions").click();
        const row = page.locator("[data-testid=organigram-permission]", { hasText: "Ivan Worker" });
        await row.getByTestId("organigram-permission-chip").waitFor();
        await page.screenshot({ path: join(artifacts, "organigram-permissions-light.png") });
        await row.getByTestId("organigram-permission-chip").click();
        await row.getByTestId("organigram-permission-chip").waitFor({ state: "detached" });
        check((await service.call("GET", "/api/roles/assignments")).json.length === 0, "the revoke did not land");

        // The dossier's permissions: assign from the picker, then revoke.
        const dossier = await openView(browser, service, "benthalursia", "contacts-view");
        await selectByName(dossier.page, "Ivan Worker");
        await dossier.page.getByTestId("dossier-tab-permissions").click();
        await dossier.page.getByTestId("dossier-role-pick").selectOption(roleId);
        await dossier.page.getByTestId("dossier-role-assign").click();
        await dossier.page.getByTestId("dossier-role").filter({ hasText: shownName }).waitFor();
        await dossier.page.screenshot({ path: join(artifacts, "contacts-dossier-permissions-light.png") });
        await dossier.page.getByTestId("dossier-role-revoke").click();
        await dossier.page.getByTestId("dossier-role").waitFor({ state: "detached" });
        // The dossier's machines: Laptop-7 is his; a second machine assigned from the picker.
        await dossier.page.getByTestId("dossier-tab-devices").click();
        await dossier.page.getByTestId("dossier-device").filter({ hasText: "Laptop-7" }).waitFor();
        const added = await service.call("POST", "/api/devices", { device_name: "Phone-2" });
        check(added.status === 200, `the device save answered ${added.status}: ${added.text}`);
        const phoneId = (await service.call("GET", "/api/devices")).json.find((d) => d.device_name === "Phone-2")?.id;
        await dossier.page.reload();
        await dossier.page.getByTestId("contacts-view").waitFor();
        await selectByName(dossier.page, "Ivan Worker");
        await dossier.page.getByTestId("dossier-tab-devices").click();
        await dossier.page.getByTestId("dossier-device-pick").selectOption(phoneId);
        await dossier.page.getByTestId("dossier-device-assign").click();
        await dossier.page.getByTestId("dossier-device").filter({ hasText: "Phone-2" }).waitFor();
        const phone = (await service.call("GET", "/api/devices")).json.find((d) => d.device_name === "Phone-2");
        check(
          phone?.owner_contact_id === ivan.id && phone.owner_name === "Ivan Worker",
          `Phone-2: ${JSON.stringify(phone)}`,
        );
        check(dossier.problems.length === 0, `console problems: ${dossier.problems.join("; ")}`);
        await dossier.context.close();
        // The suppliers tab: a supplier company made there, a contact person added from its card.
        await page.getByTestId("organigram-tab-suppliers").click();
        await page.getByTestId("organigram-new-company").click();
        await page.getByTestId("og-company-name").fill("Parts Kft");
        await page.getByTestId("og-company-org_department").fill("Purchasing");
        await page.getByTestId("og-company-save").click();
        const parts = page.locator("[data-testid=organigram-company]", { hasText: "Parts Kft" });
        await parts.waitFor();
        await parts.getByTestId("organigram-company-person").click();
        check((await page.getByTestId("member-department").inputValue()) === "Purchasing", "no department preset");
        await page.getByTestId("member-name").fill("Pia Parts");
        await page.getByTestId("member-save").click();
        await until(
          page,
          () =>
            [...document.querySelectorAll("[data-testid=organigram-company]")].some(
              (n) => n.textContent.includes("Parts Kft") && n.textContent.includes("1 people"),
            ),
          null,
          "the supplier card does not count its contact person",
        );
        const pia = (await service.call("GET", "/api/organigram")).json.people.find((p) => p.name === "Pia Parts");
        const partsRow = (await service.call("GET", "/api/companies")).json.find((c) => c.name === "Parts Kft");
        check(
          pia?.role_tag === "supplier" && pia.company_id === partsRow?.id && partsRow?.company_type === "supplier",
          `Pia reads ${JSON.stringify(pia)}`,
        );
        await page.screenshot({ path: join(artifacts, "organigram-suppliers-light.png") });
        await page.getByTestId("organigram-tab-chart").click();
        await worker.getByTestId("organigram-grant-role").click();
        await page.getByTestId("grant-save").click();
        await page.getByTestId("organigram-grant-dialog").waitFor({ state: "detached" });
        // A new member whose dialogue also grants a role and hands over a machine: both reach
        // the service for the saved person.
        const tablet = await service.call("POST", "/api/devices", { device_name: "Tablet-3" });
        check(tablet.status === 200, `the device save answered ${tablet.status}: ${tablet.text}`);
        await page.reload();
        await page.getByTestId("organigram-view").waitFor();
        await page.getByTestId("organigram-add").click();
        await page.getByTestId("member-name").fill("Mia Machine");
        await page.getByTestId("member-grant-role").selectOption({ label: shownName });
        await page.getByTestId("member-device").selectOption({ label: "Tablet-3" });
        await page.getByTestId("member-save").click();
        await page.getByTestId("organigram-member-dialog").waitFor({ state: "detached" });
        await page.locator("[data-testid=organigram-member]", { hasText: "Mia Machine" }).waitFor();
        const after = (await service.call("GET", "/api/organigram")).json;
        const mia = after.people.filter((p) => p.name === "Mia Machine");
        check(mia.length === 1, `Mia is stored ${mia.length} times`);
        const miaTablet = after.devices.find((d) => d.device_name === "Tablet-3");
        check(
          miaTablet?.owner_contact_id === mia[0].id && miaTablet.owner_name === "Mia Machine",
          `Tablet-3: ${JSON.stringify(miaTablet)}`,
        );
        check(
          after.assignments.some((a) => a.subject_id === mia[0].id && a.subject_label === "Mia Machine"),
          `Mia's grant is missing: ${JSON.stringify(after.assignments)}`,
        );
        // A member card hands the person to the contacts module, whose dossier hands it back.
        await worker.getByTestId("organigram-open-dossier").click();
        await page.getByTestId("contacts-view").waitFor();
        await until(
          page,
          () => document.querySelector("[data-testid=dossier-name]")?.textContent === "Ivan Worker",
          null,
          "the contacts module does not show the handed-over person",
        );
        check(
          (await page.getByTestId("contacts-tab-people").getAttribute("aria-selected")) === "true",
          "the hand-over did not open the people tab",
        );
        await page.getByTestId("dossier-open-organigram").click();
        await page.getByTestId("organigram-view").waitFor();
        // The chart's outside-suppliers panel lists the supplier with its contact person.
        await page
          .locator("[data-testid=organigram-outside-company]", { hasText: "Parts Kft" })
          .filter({ hasText: "1 people" })
          .waitFor();
        check(problems.length === 0, `console problems: ${problems.join("; ")}`);
        await context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openView(browser, service, "tollevarmiquen", "organigram-view");
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.locator("[data-testid=organigram-member]").first().waitFor();
          await shot.page.screenshot({ path: join(artifacts, `organigram-${theme}.png`) });
          await shot.context.close();
        }
        // On a phone the rows of the companies, devices and permissions tabs wrap their buttons
        // under the name instead of standing past the window's edge.
        const narrow = await openView(browser, service, "tollevarmiquen", "organigram-view", kPhone);
        for (const tab of ["suppliers", "devices", "permissions"]) {
          await narrow.page.getByTestId(`organigram-tab-${tab}`).click();
          await narrow.page.getByTestId(`organigram-${tab}`).waitFor();
          const past = await sidewaysProblems(narrow.page, "[data-testid=organigram-view]");
          check(past.length === 0, `the ${tab} tab stands past the window's edges on a phone:\n${past.join("\n")}`);
          const widths = await narrow.page.$$eval(`[data-testid=organigram-${tab}] .og-card-text`, (texts) =>
            texts.map((text) => Math.round(text.getBoundingClientRect().width)),
          );
          check(
            widths.length > 0 && widths.every((width) => width >= 120),
            `the ${tab} tab's names are squeezed beside their buttons on a phone: ${widths.join(", ")} px`,
          );
        }
        await narrow.context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "contacts: the group and custom-field catalogues add and delete their entries",
    async ({ browser }) => {
      const service = await contactsService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const { context, page, problems } = await openView(browser, service, "benthalursia", "contacts-view");
        await page.getByTestId("contacts-groups").click();
        await page.getByTestId("group-name").fill(" VIP ");
        await page.getByTestId("group-save").click();
        await page.getByTestId("group-row").filter({ hasText: "VIP" }).waitFor();
        const groups = (await service.call("GET", "/api/contacts/groups")).json;
        check(groups.length === 1 && groups[0].name === "VIP", `groups: ${JSON.stringify(groups)}`);
        check(
          (await service.call("GET", "/api/contacts/directory")).json.all_groups.includes("VIP"),
          "the directory's groups lack the catalogue group",
        );
        await page.getByTestId("group-delete").click();
        await page.getByTestId("group-row").waitFor({ state: "detached" });
        await page.keyboard.press("Escape");
        await page.getByTestId("contacts-groups-dialog").waitFor({ state: "detached" });

        await page.getByTestId("contacts-fields").click();
        await page.getByTestId("field-label").fill("Shoe size");
        await page.getByTestId("field-type").selectOption("select");
        await page.getByTestId("field-options").fill("40, 41,, 42 ");
        await page.getByTestId("field-save").click();
        await page.getByTestId("field-row").filter({ hasText: "Shoe size" }).waitFor();
        const defs = (await service.call("GET", "/api/contacts/custom-fields")).json;
        check(
          defs.length === 1 && defs[0].field_type === "select" && defs[0].options.join() === "40,41,42",
          `definitions: ${JSON.stringify(defs)}`,
        );
        await page.screenshot({ path: join(artifacts, "contacts-custom-fields-light.png") });
        await page.getByTestId("field-delete").click();
        await page.getByText("No custom fields defined yet.").waitFor();
        await page.keyboard.press("Escape");

        // The CRM timeline: an inbound meeting with a body, logged and deleted.
        const person = (await service.call("POST", "/api/contacts/person", { name: "Tia Timeline" })).json;
        await page.reload();
        await page.getByTestId("contacts-view").waitFor();
        await selectByName(page, "Tia Timeline");
        await page.getByTestId("dossier-tab-crm").click();
        await page.getByTestId("interaction-direction").selectOption("inbound");
        await page.getByTestId("interaction-body").fill("  Asked for a quote  ");
        await page.getByTestId("interaction-log").click();
        await page.locator("[data-testid=interaction-row]", { hasText: "Asked for a quote" }).waitFor();
        const logged = (await service.call("GET", `/api/contacts/interactions?kind=person&id=${person.id}`)).json;
        check(
          logged.length === 1 && logged[0].direction === "inbound" && logged[0].body === "Asked for a quote",
          `interactions: ${JSON.stringify(logged)}`,
        );
        await page.getByTestId("interaction-delete").click();
        await page.locator("[data-testid=interaction-row]").waitFor({ state: "detached" });

        // The person editor: a catalogue group toggled on, a free name typed in another case
        // taking the catalogue's spelling, a tick box and a select custom field.
        for (const name of ["Partners", "Press"]) {
          const made = await service.call("POST", "/api/contacts/groups", { name, color: "#2563eb", description: "" });
          check(made.status === 200, `the group save answered ${made.status}: ${made.text}`);
        }
        for (const [label, fieldType, options] of [
          ["Newsletter", "checkbox", []],
          ["Shoe size", "select", ["40", "41"]],
        ]) {
          const made = await service.call("POST", "/api/contacts/custom-fields", {
            label,
            entity_scope: "person",
            field_type: fieldType,
            options,
            required: false,
            sort_order: 0,
          });
          check(made.status === 200, `the field save answered ${made.status}: ${made.text}`);
        }
        const fieldKeys = Object.fromEntries(
          (await service.call("GET", "/api/contacts/custom-fields")).json.map((def) => [def.label, def.key]),
        );
        await page.reload();
        await page.getByTestId("contacts-view").waitFor();
        await selectByName(page, "Tia Timeline");
        await page.getByTestId("dossier-edit").click();
        await page.getByTestId("person-tab-crm").click();
        await page.getByTestId("person-group-toggle").filter({ hasText: "Partners" }).click();
        await page.getByTestId("person-group-input").fill("press");
        await page.getByTestId("person-group-input").press("Enter");
        await page.getByTestId("person-tab-custom").click();
        await page.getByTestId(`person-custom-${fieldKeys["Newsletter"]}`).check();
        await page.getByTestId(`person-custom-${fieldKeys["Shoe size"]}`).selectOption("41");
        await page.getByTestId("person-save").click();
        await page.getByTestId("contacts-person-editor").waitFor({ state: "detached" });
        const edited = (await service.call("GET", "/api/contacts/directory")).json.people.find(
          (p) => p.id === person.id,
        );
        check(
          JSON.stringify(edited.groups) === JSON.stringify(["Partners", "Press"]) &&
            edited.custom_fields[fieldKeys["Newsletter"]] === true &&
            edited.custom_fields[fieldKeys["Shoe size"]] === "41",
          `the edited person: ${JSON.stringify({ groups: edited.groups, custom: edited.custom_fields })}`,
        );
        check(problems.length === 0, `console problems: ${problems.join("; ")}`);
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "contacts: the Hungarian editors and CRM stage name their choices and store their codes; a failed delete says why",
    async ({ browser }) => {
      const service = await contactsService();
      try {
        await setLook(service, { language: "hu", theme: "light" });
        const { context, page, problems } = await openView(browser, service, "benthalursia", "contacts-view");
        const optionTexts = (testId) =>
          page.getByTestId(testId).evaluate((select) => [...select.options].map((o) => o.textContent).join(","));
        await page.getByTestId("contacts-new-person").click();
        const roles = await optionTexts("person-role_tag");
        check(roles === "Munkatárs,Tulajdonos,Ügyfél,Beszállító,Partner", `the role choices read ${roles}`);
        await page.getByTestId("person-name").fill("Kiss Anna");
        await page.getByTestId("person-role_tag").selectOption("client");
        await page.getByTestId("person-save").click();
        await page.locator("[data-testid=contact-row]", { hasText: "Kiss Anna" }).click();
        await page.getByTestId("dossier-tab-crm").click();
        const stages = await optionTexts("crm-stage");
        check(stages === "Érdeklődő,Ajánlat,Aktív,VIP,Inaktív", `the stage choices read ${stages}`);
        await page.getByTestId("crm-stage").selectOption("lead");
        await page
          .locator("[data-testid=contact-row]", { hasText: "Kiss Anna" })
          .getByTestId("contact-stage")
          .waitFor();
        const anna = (await service.call("GET", "/api/contacts/directory")).json.people.find(
          (p) => p.name === "Kiss Anna",
        );
        check(anna?.role_tag === "client" && anna?.crm_stage === "lead", `stored ${anna?.role_tag} ${anna?.crm_stage}`);
        // A delete the service cannot take says why, and the person stays.
        await service.restart({
          whileStopped: async () => {
            await page.getByTestId("dossier-delete").click();
            await until(
              page,
              () =>
                [...document.querySelectorAll("[data-testid=toast]")].some((t) =>
                  t.textContent.includes("A helyi szolgáltatás nem érhető el."),
                ),
              null,
              "the failed delete said nothing",
            );
          },
        });
        check(
          (await service.call("GET", "/api/contacts/directory")).json.people.some((p) => p.name === "Kiss Anna"),
          "the person is gone after a failed delete",
        );
        // The organigram's member editor names the same roles.
        await page.goto(`${service.baseUrl}/?app=tollevarmiquen&token=${service.token}`);
        await page.getByTestId("organigram-add").click();
        const memberRoles = await optionTexts("member-role");
        check(
          memberRoles === "Tulajdonos,Munkatárs,Beszállító,Partner,Ügyfél",
          `the member editor's roles read ${memberRoles}`,
        );
        // (requests failed only while the service was stopped)
        check(problems.filter((p) => !p.includes("Failed to")).length === 0, problems.join("\n"));
        await context.close();
      } finally {
        await service.stop();
      }
    },
    { group },
  );

  test(
    "contacts: directory tabs, filters, sorts, tree and stars; dossier cards, copy and CRM stage; the company editor",
    async ({ browser }) => {
      const service = await contactsService();
      try {
        await setLook(service, { language: "en", theme: "light" });
        const day = 86_400_000;
        const holding = (await service.call("POST", "/api/companies", { name: "Holding Zrt", company_type: "group" }))
          .json;
        const secret = await service.call("POST", "/api/contacts/custom-fields", {
          label: "Portal password",
          entity_scope: "company",
          field_type: "secret",
          options: [],
          required: false,
          sort_order: 0,
        });
        check(secret.status === 200, `the field save answered ${secret.status}: ${secret.text}`);
        await service.call("POST", "/api/contacts/groups", { name: "Key accounts", color: "#2563eb", description: "" });
        const anna = (
          await service.call("POST", "/api/contacts/person", {
            name: "Anna Overdue",
            email: "anna@example.com",
            tags: ["hot"],
            next_followup_ms: Date.now() - day,
          })
        ).json;
        const bela = (
          await service.call("POST", "/api/contacts/person", { name: "Béla Later", next_followup_ms: Date.now() + day })
        ).json;
        const { context, page, problems } = await openView(browser, service, "benthalursia", "contacts-view");
        const rowsAre = (names, message) =>
          until(
            page,
            (want) =>
              JSON.stringify(
                [...document.querySelectorAll("[data-testid=contact-row] .ct-row-name")].map(
                  (n) => n.firstChild.textContent,
                ),
              ) === want,
            JSON.stringify(names),
            message,
          );
        await rowsAre(["Anna Overdue", "Béla Later"], "the people tab does not list both people");
        check(
          (await page
            .locator("[data-testid=contact-row]", { hasText: "Anna Overdue" })
            .getByTestId("contact-overdue")
            .count()) === 1,
          "the overdue follow-up is not marked",
        );

        // The company editor: parent company, a signatory, a bank account with zero payment days,
        // a catalogue group and the company's secret field.
        await page.getByTestId("contacts-new-company").click();
        await page.getByTestId("company-name").fill("Subsidiary Kft");
        await page.getByTestId("company-short_name").fill("Sub");
        await page.getByTestId("company-legal_form").fill("Kft.");
        await page.getByTestId("company-parent_company_id").selectOption({ label: "Holding Zrt" });
        await page.getByTestId("company-tab-registry").click();
        await page.getByTestId("company-tax_number").fill("87654321-2-13");
        await page.getByTestId("company-tab-governance").click();
        await page.getByTestId("company-signatories-add").click();
        await page.getByTestId("company-signatories-name").fill("Sára Signer");
        await page.getByTestId("company-signatories-role").fill("CEO");
        await page.getByTestId("company-tab-finance").click();
        await page.getByTestId("company-payment_terms_days").fill("0");
        await page.getByTestId("company-accounts-add").click();
        await page.getByTestId("company-accounts-bank_name").fill("OTP");
        await page.getByTestId("company-accounts-iban").fill("HU42 1177 0000");
        await page.getByTestId("company-tab-crm").click();
        await page.getByTestId("company-group-toggle").filter({ hasText: "Key accounts" }).click();
        const secretInput = page.getByTestId(`company-custom-${secret.json.key}`);
        check((await secretInput.getAttribute("type")) === "text", "the company editor masks a secret field");
        await secretInput.fill("s3cret");
        await page.getByTestId("company-save").click();
        await page.getByTestId("contacts-company-editor").waitFor({ state: "detached" });
        await until(
          page,
          () => document.querySelector("[data-testid=dossier-name]")?.textContent === "Subsidiary Kft",
          null,
          "the saved company is not shown",
        );
        const sub = (await service.call("GET", "/api/companies")).json.find((c) => c.name === "Subsidiary Kft");
        check(
          sub.parent_company_id === holding.id &&
            sub.payment_terms_days === 30 &&
            sub.bank_iban === "HU42 1177 0000" &&
            sub.bank_accounts.length === 1 &&
            sub.bank_accounts[0].is_primary === true &&
            sub.authorized_signatories[0]?.name === "Sára Signer" &&
            sub.authorized_signatories[0].signing_mode === "individual" &&
            JSON.stringify(sub.groups) === '["Key accounts"]' &&
            sub.custom_fields[secret.json.key] === "s3cret",
          `the company reads ${JSON.stringify(sub)}`,
        );
        // The dossier: the register card, the masked secret revealed, a copied cell.
        const registry = page.getByTestId("dossier-registry");
        await registry.filter({ hasText: "Sára Signer (CEO)" }).waitFor();
        check((await registry.innerText()).includes("OTP: HU42 1177 0000"), "the register card lacks the account");
        const value = page.getByTestId("dossier-custom-value");
        check((await value.innerText()) === "••••••••", "the secret field is not masked");
        await page.getByTestId("dossier-reveal").click();
        await until(
          page,
          () => document.querySelector("[data-testid=dossier-custom-value]")?.textContent === "s3cret",
          null,
          "the secret is not revealed",
        );
        await page.evaluate(() => {
          window.__copied = [];
          navigator.clipboard.writeText = async (text) => void window.__copied.push(text);
        });
        await page.getByTestId("dossier-cell").filter({ hasText: "Tax number" }).getByTestId("dossier-copy").click();
        await until(
          page,
          () => window.__copied?.[0] === "87654321-2-13",
          null,
          "the copy button did not copy the tax number",
        );
        await page.getByText("Tax number copied to clipboard.").waitFor();
        await page.getByTestId("contact-dossier").screenshot({ path: join(artifacts, "contacts-company-dossier.png") });

        // Tree mode: the subsidiary under its holding.
        await page.getByTestId("contacts-mode-tree").click();
        await page.locator("[data-testid=contacts-tree-node][data-depth='1']", { hasText: "Subsidiary Kft" }).waitFor();
        await page.locator("[data-testid=contacts-tree-node][data-depth='0']", { hasText: "Holding Zrt" }).waitFor();
        await page.getByTestId("contacts-mode-tree").click();

        // Stars: Béla starred from his row, kept in browser storage, first with the starred sort.
        await page.getByTestId("contacts-tab-people").click();
        await rowsAre(["Anna Overdue", "Béla Later"], "the people tab changed");
        await page.locator(".ct-row-line", { hasText: "Béla Later" }).getByTestId("contact-star").click();
        const stored = await page.evaluate(() => localStorage.getItem("quendrial_contacts_starred_v1"));
        check(stored === JSON.stringify([`person:${bela.id}`]), `the starred set reads ${stored}`);
        await page.getByTestId("contacts-sort").selectOption("starred");
        await rowsAre(["Béla Later", "Anna Overdue"], "the starred sort does not put Béla first");
        await page.getByTestId("contacts-tab-starred").click();
        await rowsAre(["Béla Later"], "the starred tab does not hold only Béla");
        await page.getByTestId("contacts-tab-people").click();

        // The filter drawer: overdue, a tag chip, the letter; clearing keeps the sort.
        await page.getByTestId("contacts-filter-toggle").click();
        await page.getByTestId("filter-overdue").check();
        await rowsAre(["Anna Overdue"], "the overdue filter keeps a future follow-up");
        check((await page.getByTestId("contacts-filter-toggle").innerText()).includes("1"), "no filter count");
        await page.getByTestId("filter-clear").click();
        await rowsAre(["Béla Later", "Anna Overdue"], "clearing the filters lost the sort");
        check((await page.getByTestId("contacts-sort").inputValue()) === "starred", "clearing reset the sort");
        await page.getByTestId("filter-tag").filter({ hasText: "#hot" }).click();
        await rowsAre(["Anna Overdue"], "the tag chip does not filter");
        await page.getByTestId("filter-tag").filter({ hasText: "#hot" }).click();
        await page.getByTestId("contacts-letter").filter({ hasText: "B" }).click();
        await rowsAre(["Béla Later"], "the letter does not filter");
        await page.getByTestId("contacts-letter").filter({ hasText: "B" }).click();
        await rowsAre(["Béla Later", "Anna Overdue"], "the letter does not clear");

        // The CRM stage of Anna changed from her dossier's CRM tab.
        await page.locator("[data-testid=contact-row]", { hasText: "Anna Overdue" }).click();
        await page.getByTestId("dossier-tab-crm").click();
        await page.getByTestId("crm-followup").filter({ hasText: "Overdue follow-up:" }).waitFor();
        await page.getByTestId("crm-stage").selectOption("vip");
        await page
          .locator("[data-testid=contact-row]", { hasText: "Anna Overdue" })
          .getByTestId("contact-stage")
          .filter({ hasText: "VIP" })
          .waitFor();
        const annaAfter = (await service.call("GET", "/api/contacts/directory")).json.people.find(
          (p) => p.id === anna.id,
        );
        check(annaAfter.crm_stage === "vip", `Anna's stage is ${annaAfter.crm_stage}`);
        await page.getByTestId("filter-stage").selectOption("vip");
        await rowsAre(["Anna Overdue"], "the stage filter does not keep only Anna");
        await page.getByTestId("filter-clear").click();

        // A direct report added from Anna's overview keeps her as manager.
        await page.getByTestId("dossier-tab-overview").click();
        await page.getByTestId("dossier-add-report").click();
        await page.getByTestId("person-name").fill("Rita Report");
        await page.getByTestId("person-save").click();
        await page.getByTestId("contacts-person-editor").waitFor({ state: "detached" });
        const rita = (await service.call("GET", "/api/contacts/directory")).json.people.find(
          (p) => p.name === "Rita Report",
        );
        check(rita?.manager_contact_id === anna.id && rita.source === "manual", `Rita reads ${JSON.stringify(rita)}`);
        await page.getByTestId("dossier-manager-link").filter({ hasText: "Anna Overdue" }).click();
        await page.getByTestId("dossier-seat").filter({ hasText: "Rita Report" }).waitFor();
        check(problems.length === 0, `console problems: ${problems.join("; ")}`);
        await context.close();

        // On a phone the list and the dossier are two screens with a way back.
        const narrow = await openPage(browser, { width: 390, height: 844 }, [acceptedTerms]);
        await narrow.page.goto(`${service.baseUrl}/?app=benthalursia&token=${service.token}`);
        await narrow.page.getByTestId("contacts-view").waitFor({ timeout: 15_000 });
        check((await narrow.page.getByTestId("contact-dossier").count()) === 0, "the phone opens on the dossier");
        // The list takes the phone's width and a name in it can be read whole.
        const nameBox = await narrow.page
          .locator("[data-testid=contact-row] .ct-row-name", { hasText: "Béla Later" })
          .evaluate((name) => {
            const box = name.getBoundingClientRect();
            const list = name.closest("[data-testid=contacts-list]").getBoundingClientRect();
            return {
              clipped: name.scrollWidth > name.clientWidth + 1,
              inside:
                box.left >= list.left && box.right <= list.right && box.top >= list.top && box.bottom <= list.bottom,
              inView: box.left >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight,
              listWidth: list.width,
              listHeight: list.height,
            };
          });
        await narrow.page.screenshot({ path: join(artifacts, "contacts-phone-390x844.png") });
        check(
          !nameBox.clipped && nameBox.inside && nameBox.inView && nameBox.listWidth > 300 && nameBox.listHeight > 200,
          `on a 390x844 phone the name is not fully visible: ${JSON.stringify(nameBox)}`,
        );
        await narrow.page.locator("[data-testid=contact-row]", { hasText: "Béla Later" }).click();
        await narrow.page.getByTestId("dossier-back").waitFor();
        check((await narrow.page.getByTestId("contacts-list").count()) === 0, "the phone shows the list and dossier");
        await narrow.page.getByTestId("dossier-back").click();
        await narrow.page.getByTestId("contacts-list").waitFor();
        check(narrow.problems.length === 0, `console problems: ${narrow.problems.join("; ")}`);
        await narrow.context.close();

        for (const theme of ["light", "dark"]) {
          await setLook(service, { language: "en", theme });
          const shot = await openView(browser, service, "benthalursia", "contacts-view");
          await until(shot.page, (t) => document.documentElement.dataset.theme === t, theme, `no ${theme} theme`);
          await shot.page.getByTestId("contacts-tab-companies").click();
          await shot.page.locator("[data-testid=contact-row]", { hasText: "Subsidiary Kft" }).click();
          await shot.page.getByTestId("dossier-registry").waitFor();
          await shot.page.getByTestId("contacts-filter-toggle").click();
          await shot.page.screenshot({ path: join(artifacts, `contacts-company-dossier-${theme}.png`) });
          await shot.context.close();
        }
      } finally {
        await service.stop();
      }
    },
    { group },
  );
}
