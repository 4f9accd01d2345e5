// The queue's create form as the view keeps it while the create tab is closed, and for the
// window's life while another module shows: the fields (the source starting at the folder the
// app has open) and whether the job runs once it is created.
import { useEffect, useState } from "react";
import type { CreateForm } from "./queue-rules";
import { keptCreateForm } from "./kept-forms";

export function useCreateForm(source: string) {
  const [form, setForm] = useState<CreateForm>(
    () =>
      keptCreateForm.read()?.form ?? {
        title: "",
        jobType: "markdown_pii_anonymize",
        mode: "own_machines",
        model: "qwen2.5:3b",
        shardCount: "4",
        reward: "2.5",
        source,
        files: [],
        sealed: true,
      },
  );
  const [runAfter, setRunAfter] = useState(() => keptCreateForm.read()?.runAfter ?? true);
  useEffect(() => keptCreateForm.write({ form, runAfter }), [form, runAfter]);
  return { form, setForm, runAfter, setRunAfter };
}

export type CreateFormState = ReturnType<typeof useCreateForm>;
