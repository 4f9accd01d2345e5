import { describe, expect, it } from "vitest";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { DossierOverview } from "./ContactDossier";
import type { Directory, Person } from "./contact-rules";
import { samplePerson } from "./test-fixtures";

const dom = mountedRoot({ language: "en" });

const person = (fields: Partial<Person>): Person => samplePerson({ name: "Anna", ...fields });

describe("contact dossier", () => {
  it("writes the person's address into the mail link encoded, so it adds no recipient", () => {
    const anna = person({ email: " a@b.c?bcc=evil@x.y&cc=spy@x.y " });
    const directory: Directory = {
      companies: [],
      people: [anna],
      agents: [],
      all_tags: [],
      all_groups: [],
      custom_field_defs: [],
      group_catalog: [],
      duplicates_count: 0,
    };
    const nothing = () => {};
    drawTranslated(
      dom,
      <DossierOverview
        target={{ kind: "person", person: anna }}
        directory={directory}
        fieldDefs={[]}
        onChanged={nothing}
        onSelect={nothing}
        onAddPerson={nothing}
        onUnmerge={nothing}
        showToast={nothing}
        revealed={new Set()}
        onReveal={nothing}
      />,
    );
    const links = [...dom.container.querySelectorAll("a")].map((a) => a.getAttribute("href"));
    expect(links).toContain("mailto:a@b.c%3Fbcc%3Devil@x.y%26cc%3Dspy@x.y");
    expect(links.filter((href) => href?.startsWith("mailto:"))).toHaveLength(1);
  });
});
