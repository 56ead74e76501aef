// The chosen theme and accent on the page root.
import type { Accent, Theme } from '../../core/model/types';
import { ACCENT_VARIABLES, accentPalette, type AccentPalette } from '../../core/model/theme';

export function applyTheme(theme: Theme, accent: Accent, root: HTMLElement = document.documentElement): void {
  root.dataset.theme = theme;
  root.style.colorScheme = theme === 'light' ? 'light' : 'dark';
  const palette = accentPalette(theme, accent);
  for (const [key, variable] of Object.entries(ACCENT_VARIABLES))
    root.style.setProperty(variable, palette[key as keyof AccentPalette]);
}
