// The phone's bottom bar and drawer, fetched only where the page is laid out for a phone: the
// page's start loads it beside the first view when the window opens phone-sized, so that the
// frame's first pass draws it; a window narrowed to a phone's width later fetches it then.
import { lazyPart } from "./lazy-part";

export const PhoneNavigation = lazyPart(() => import("./PhoneNavigation").then((module) => module.PhoneNavigation));
