// What the remote-access view holds half typed, kept for the window's life: the code or
// invitation typed to join and the machine being added by its node id, so that another tab or
// another module visited meanwhile does not drop them.
export const keptRemoteForms = {
  joinField: "",
  hostForm: { open: false, name: "", peerId: "" },
};

/** Forgets the kept forms (tests start from a fresh view). */
export function resetKeptRemoteFormsForTest(): void {
  keptRemoteForms.joinField = "";
  keptRemoteForms.hostForm = { open: false, name: "", peerId: "" };
}
