import { describe, expect, it } from "vitest";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { DossierOverview } from "./ContactDossier";
import type { Directory, Person } from "./contact-rules";
import { samplePerson } from "./test-fixtures";

const dom = mountedRoot({ language: "en" });

const person = (fields: Partial<Person>): Person => samplePerson({ name: "Anna", ...fields });

const directoryOf = (people: Person[]): Directory => ({
  companies: [],
  people,
  agents: [],
  all_tags: [],
  all_groups: [],
  custom_field_defs: [],
  group_catalog: [],
  duplicates_count: 0,
});
const nothing = () => {};
const drawOverview = (someone: Person) =>
  drawTranslated(
    dom,
    <DossierOverview
      target={{ kind: "person", person: someone }}
      directory={directoryOf([someone])}
      fieldDefs={[]}
      onChanged={async () => {}}
      onSelect={nothing}
      onAddPerson={nothing}
      onUnmerge={nothing}
      showToast={nothing}
      revealed={new Set()}
      onReveal={nothing}
    />,
  );

describe("contact dossier", () => {
  it("lists a merged sub-profile by the parts it has, without empty separators", () => {
    const child = {
      ...person({ id: "c2", name: "Anna K", email: "", phone: "+36 1", source: "" }),
      merged_into_id: "p1",
    };
    drawOverview(person({ id: "p1", merged_children: [child] }));
    const rows = [...dom.container.querySelectorAll("[data-testid=dossier-merged] .ct-merged span")];
    expect(rows.map((row) => row.textContent)).toEqual(["Anna K · +36 1"]);
  });

  it("writes the person's address into the mail link encoded, so it adds no recipient", () => {
    drawOverview(person({ email: " a@b.c?bcc=evil@x.y&cc=spy@x.y " }));
    const links = [...dom.container.querySelectorAll("a")].map((a) => a.getAttribute("href"));
    expect(links).toContain("mailto:a@b.c%3Fbcc%3Devil@x.y%26cc%3Dspy@x.y");
    expect(links.filter((href) => href?.startsWith("mailto:"))).toHaveLength(1);
  });
});
