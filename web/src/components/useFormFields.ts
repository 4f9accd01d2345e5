// The values of a form of text fields, and a setter for one field made for a control's
// onValue/onChange: `set("name")` is the handler of the name field.
import { useState } from "react";

export function useFormFields<T extends Record<string, string>>(initial: T) {
  const [form, setForm] = useState(initial);
  const set = (key: keyof T) => (value: string) => setForm((old) => ({ ...old, [key]: value }));
  return { form, setForm, set };
}
