// Small pieces the settings tabs share: the failure text of a call and a file download.
export function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Offers `content` as a download named `name` of the given type. */
export function downloadText(name: string, content: string, type: string): void {
  const url = URL.createObjectURL(new Blob([content], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
