// The register dialog's fields as the user left them, kept for the window's life in its session
// storage: closing the dialog keeps them (only a registration clears the name and path), and so
// do showing another module and a reload.
import { readSession, writeSession } from "../../shell/storage";
import { REGISTER_DEFAULTS, type RegisterForm } from "./model-rules";

const kKey = "ustervane-register-form";

export function keptRegisterForm(): RegisterForm {
  try {
    const stored = JSON.parse(readSession(kKey) ?? "null") as Partial<RegisterForm> | null;
    return stored && typeof stored === "object" ? { ...REGISTER_DEFAULTS, ...stored } : REGISTER_DEFAULTS;
  } catch {
    return REGISTER_DEFAULTS;
  }
}

export function keepRegisterForm(form: RegisterForm): void {
  writeSession(kKey, JSON.stringify(form));
}
