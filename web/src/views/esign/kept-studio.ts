// The signing studio as the user left it for another module: the envelope and step, the choices
// made and what was typed or chosen and not sent yet (a title, a PDF, a note, a recipient), so
// that coming back to the module goes on where the work stopped. It lives for the window's life.
import type { DeliveryMethod, Scenario, Step } from "./studio-rules";
import type { FieldType } from "./esign-rules";
import type { DeliveryReport, RecipientDraft, VerifyReport } from "./useTessorin";

export interface KeptStudio {
  step: Step;
  selectedId: string;
  scenario: Scenario;
  title: string;
  projectId: string;
  templateId: string;
  file: File | null;
  providerId: string;
  level: string;
  policy: string;
  methods: DeliveryMethod[];
  talkChannel: string;
  connectChannel: string;
  note: string;
  tool: FieldType;
  target: string;
  page: number;
  zoom: number;
  previewZoom: number;
  caption: boolean;
  selectedField: string;
  verifyReport: VerifyReport | null;
  deliveryReport: DeliveryReport | null;
  signed: boolean;
  sendOpen: boolean;
  recipientDrafts: Record<string, RecipientDraft>;
}

let kept: KeptStudio | null = null;

/** The studio left last, if the user left the module while in it. */
export const keptStudio = (): KeptStudio | null => kept;

/** Keeps the studio as it is left (null: the module was left outside the studio). */
export function keepStudio(studio: KeptStudio | null): void {
  kept = studio;
}
