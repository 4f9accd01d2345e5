// The two colour themes: the attribute on the root element, the copy other windows read, and the
// follower hook of the chat overlay windows.
import { useEffect, useState } from "react";
import { readLocal, writeLocal } from "./storage";
import { callMobileHost } from "./bridge/detect";
import { onShellEvent } from "./bridge/commands";

export type Theme = "light" | "dark";
export const THEME_KEY = "vl_theme";

export function normalizeTheme(value: unknown): Theme {
  return value === "dark" ? "dark" : "light";
}

/** Puts the theme on the page: the root attribute, the stored copy, the mobile host. */
export function applyThemeToDocument(theme: Theme): void {
  document.documentElement.setAttribute("data-theme", theme);
  writeLocal(THEME_KEY, theme);
  callMobileHost("setThemeMode", theme === "dark");
}

export function useOverlayTheme(): Theme {
  const [theme, setTheme] = useState<Theme>(() => {
    const initial = normalizeTheme(readLocal(THEME_KEY));
    document.documentElement.setAttribute("data-theme", initial);
    return initial;
  });
  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
  }, [theme]);
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === THEME_KEY) setTheme(normalizeTheme(event.newValue));
    };
    window.addEventListener("storage", onStorage);
    let stop = () => {};
    let cancelled = false;
    void onShellEvent<{ theme?: string }>("theme-changed", (payload) => {
      if (payload?.theme) setTheme(normalizeTheme(payload.theme));
    }).then((unlisten) => (cancelled ? unlisten() : (stop = unlisten)));
    return () => {
      cancelled = true;
      window.removeEventListener("storage", onStorage);
      stop();
    };
  }, []);
  return theme;
}

export type DeviceClass = "phone" | "tablet" | "desktop";

export function deviceClassOf(width: number): DeviceClass {
  if (width < 768) return "phone";
  if (width < 1100) return "tablet";
  return "desktop";
}
