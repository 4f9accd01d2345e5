// The signing studio as the user left it for another module: the envelope and step, the choices
// made and what was typed or chosen and not sent yet (a title, a PDF, a note, a recipient), so
// that coming back to the module goes on where the work stopped. It lives for the window's life.
import { keptSlot } from "../../helpers/kept-state";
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

/** The studio left last (null: the module was left outside the studio, or not yet). */
export const keptStudio = keptSlot<KeptStudio | null>("tessorin-studio", () => null);
