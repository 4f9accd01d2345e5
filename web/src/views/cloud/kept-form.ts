// The connection form as the user left it, kept for the window's life: the view is unmounted
// while another module shows, and a half-typed connection (or the edit of a stored one) is
// there again when the user comes back. Only in memory: the secret never reaches storage.
import { keptSlot } from "../../helpers/kept-state";
import { emptyForm, providerById, type ConnectionForm } from "./providers";

export interface KeptForm {
  providerId: string;
  /** The stored connection being edited, or null for a new one. */
  editing: string | null;
  form: ConnectionForm;
  /** Whether the user changed the form since it was filled (a save or a switch would drop it). */
  touched: boolean;
}

const fresh = (): KeptForm => ({
  providerId: "google_drive",
  editing: null,
  form: emptyForm(providerById("google_drive")),
  touched: false,
});

export const keptCloudForm = keptSlot<KeptForm>("astrevina-form", fresh);
