// What the remote-access view holds half typed, kept for the window's life: the code or
// invitation typed to join and the machine being added by its node id, so that another tab or
// another module visited meanwhile does not drop them.
import { keptSlot } from "../../helpers/kept-state";

export const keptJoinField = keptSlot("corvastine-join-field", () => "");
export const keptHostForm = keptSlot("corvastine-host-form", () => ({ open: false, name: "", peerId: "" }));
