import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey } from "../../helpers/user-input.test-support";
import { mountInEnglish } from "../../helpers/view-events.test-support";
import type { EnvelopeField } from "./esign-rules";
import { FieldLayer } from "./FieldLayer";

const dom = mountedRoot({ clearStorage: true });
const field = (id: string): EnvelopeField =>
  ({
    id,
    signer_id: "self",
    field_type: "signature",
    page_index: 0,
    x_norm: 0.1,
    y_norm: 0.1,
    w_norm: 0.2,
    h_norm: 0.05,
    label: "Signature",
    value: "",
  }) as unknown as EnvelopeField;

describe("a placed field in the studio", () => {
  it.each([["Enter"], [" "]])("is reached by Tab and chosen with %j", async (key) => {
    const onSelect = vi.fn();
    await mountInEnglish(
      dom,
      <FieldLayer
        fields={[field("fld_1"), field("fld_2")]}
        signers={[]}
        stampUrl=""
        caption
        editable
        onSelect={onSelect}
      />,
    );
    const placed = [...dom.container.querySelectorAll<HTMLElement>("[data-testid=es-field]")];
    expect(placed.map((element) => [element.tabIndex, element.getAttribute("role")])).toEqual([
      [0, "button"],
      [0, "button"],
    ]);
    pressKey(key, placed[1]);
    expect(onSelect).toHaveBeenCalledWith("fld_2");
  });
});
