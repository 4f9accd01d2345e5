// The values of a form of text fields, and a setter for one field made for a control's
// onValue/onChange: `set("name")` is the handler of the name field; `changed` tells whether any
// field differs from what the form started with.
import { useState } from "react";

export function useFormFields<T extends Record<string, string>>(initial: T) {
  const [form, setForm] = useState(initial);
  const [start] = useState(initial);
  const set = (key: keyof T) => (value: string) => setForm((old) => ({ ...old, [key]: value }));
  const changed = (Object.keys(start) as Array<keyof T>).some((key) => form[key] !== start[key]);
  return { form, setForm, set, changed };
}
