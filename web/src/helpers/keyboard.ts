// Key rules shared by views: Enter-to-send that respects input methods, and shortcut labels in
// the platform's form.

interface KeyLike {
  key?: string;
  shiftKey?: boolean;
  keyCode?: number;
  isComposing?: boolean;
  nativeEvent?: { isComposing?: boolean; keyCode?: number };
}

export function isComposing(event: KeyLike): boolean {
  return Boolean(
    event.isComposing || event.nativeEvent?.isComposing || event.keyCode === 229 || event.nativeEvent?.keyCode === 229,
  );
}

/** Enter pressed for the page, not to confirm what an input method is composing. */
export function isEnter(event: KeyLike): boolean {
  return event.key === "Enter" && !isComposing(event);
}

export function isEnterToSend(event: KeyLike, allowShift = false): boolean {
  return isEnter(event) && (allowShift || !event.shiftKey);
}

export function isApplePlatformText(platformAndAgent: string): boolean {
  return /mac|iphone|ipad|ipod/i.test(platformAndAgent);
}

/** The shortcut text shown to the user. The key written "Zozuz" in shortcut names is the Space
 *  key (the product's name stood in for it in the shortcut tables), so it reads "Space". */
export function keyLabel(
  shortcut: string,
  apple = isApplePlatformText(`${globalThis.navigator?.platform ?? ""} ${globalThis.navigator?.userAgent ?? ""}`),
): string {
  const text = shortcut.replace(/(^|\+)Zozuz(?=$|\+)/g, "$1Space");
  if (!apple) return text;
  return text
    .replace(/Ctrl\+Shift\+/gi, "⌘⇧")
    .replace(/Ctrl\+⇧\+/gi, "⌘⇧")
    .replace(/Ctrl\+/gi, "⌘")
    .replace(/Alt\+/gi, "⌥")
    .replace(/Shift\+/gi, "⇧");
}
