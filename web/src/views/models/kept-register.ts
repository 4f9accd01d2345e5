// The register dialog's fields as the user left them, kept for the window's life in its session
// storage: closing the dialog keeps them (only a registration clears the name and path), and so
// do showing another module and a reload. Fields an older page did not store take the defaults.
import { isRecord, sessionSlot } from "../../helpers/kept-session";
import { REGISTER_DEFAULTS, type RegisterForm } from "./model-rules";

const form = sessionSlot<RegisterForm>("ustervane-register-form", (stored) =>
  isRecord(stored) ? { ...REGISTER_DEFAULTS, ...(stored as Partial<RegisterForm>) } : null,
);

export function keptRegisterForm(): RegisterForm {
  return form.read() ?? REGISTER_DEFAULTS;
}

export const keepRegisterForm = form.write;
