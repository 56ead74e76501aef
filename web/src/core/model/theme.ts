// Accent palettes and terminal colour schemes per theme.
import type { Accent, Theme } from './types';

export interface AccentPalette {
  accent: string;
  ink: string;
  fill: string;
  fillInk: string;
  mid: string;
  edge: string;
}

type Variant = 'dark' | 'light';

const palette = (accent: string, ink: string, fill: string, fillInk: string, mid: string, edge: string) => ({
  accent,
  ink,
  fill,
  fillInk,
  mid,
  edge,
});

const PALETTES: Record<Accent, Record<Variant, AccentPalette>> = {
  lime: {
    dark: palette('#cbf36b', '#25310e', '#cbf36b', '#25310e', '#cbf36b', '#6f987e'),
    light: palette('#537a26', '#ffffff', '#c5ee79', '#273b11', '#6c9a35', '#7d9a62'),
  },
  blue: {
    dark: palette('#8ab4f8', '#0f2244', '#8ab4f8', '#0f2244', '#8ab4f8', '#6b88b0'),
    light: palette('#2860b7', '#ffffff', '#bcd5fb', '#12305f', '#3f78d0', '#7b93b8'),
  },
  violet: {
    dark: palette('#c4a3ee', '#2c1748', '#c4a3ee', '#2c1748', '#c4a3ee', '#8d7bb0'),
    light: palette('#7442ad', '#ffffff', '#e0cdf8', '#3a1d5c', '#8a58c4', '#9585b5'),
  },
  pink: {
    dark: palette('#f49ac1', '#4a1029', '#f49ac1', '#4a1029', '#f49ac1', '#b07a92'),
    light: palette('#b23a72', '#ffffff', '#f9c9de', '#5c1438', '#c9508a', '#b88aa0'),
  },
  orange: {
    dark: palette('#f6b26b', '#4a2a06', '#f6b26b', '#4a2a06', '#f6b26b', '#b08a62'),
    light: palette('#a85a12', '#ffffff', '#fbd5a8', '#55300a', '#c4741f', '#b5966f'),
  },
  teal: {
    dark: palette('#55d4b3', '#08372b', '#55d4b3', '#08372b', '#55d4b3', '#5f9c8c'),
    light: palette('#14756a', '#ffffff', '#a8e9d6', '#0a3d33', '#1e8f80', '#74a399'),
  },
};

// The light theme takes the light variant; dim and dark the dark one.
export function accentPalette(theme: Theme, accent: Accent): AccentPalette {
  return PALETTES[accent][theme === 'light' ? 'light' : 'dark'];
}

// The page style variables the palette is written to.
export const ACCENT_VARIABLES: Record<keyof AccentPalette, string> = {
  accent: '--accent',
  ink: '--accent-ink',
  fill: '--accent-fill',
  fillInk: '--accent-fill-ink',
  mid: '--accent-mid',
  edge: '--edge',
};

const ANSI_NAMES = [
  'black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white',
  'brightBlack', 'brightRed', 'brightGreen', 'brightYellow', 'brightBlue', 'brightMagenta', 'brightCyan', 'brightWhite',
] as const;

type AnsiName = (typeof ANSI_NAMES)[number];

export type TerminalScheme = { background: string; foreground: string; cursor: string; selectionBackground: string } & Record<
  AnsiName,
  string
>;

// background, foreground, then the sixteen colours in ANSI order.
const TERMINAL_COLOURS: Record<Theme, string[]> = {
  light: [
    '#ffffff', '#273449',
    '#263244', '#ba3343', '#357135', '#8a620a', '#2860b7', '#8748ae', '#14757a', '#8b97a5',
    '#66758b', '#c2394c', '#427a24', '#946600', '#2463c0', '#8d4fb4', '#007f86', '#b7c0cb',
  ],
  dim: [
    '#303338', '#dbdee1',
    '#303338', '#ed827e', '#a5d989', '#edc781', '#8ab4f8', '#c4a3ee', '#55d4b3', '#e8eaf0',
    '#80848e', '#ff8f9c', '#c5f779', '#ffe18c', '#a4c7ff', '#dbb3ff', '#7cebdd', '#f6f8ff',
  ],
  dark: [
    '#111419', '#cbd0d8',
    '#111419', '#ed827e', '#a5d989', '#edc781', '#8ab4f8', '#c4a3ee', '#55d4b3', '#e8eaf0',
    '#68758c', '#ff8f9c', '#c5f779', '#ffe18c', '#a4c7ff', '#dbb3ff', '#7cebdd', '#f6f8ff',
  ],
};

// The theme's colours with the accent as cursor and a translucent accent as selection.
export function terminalScheme(theme: Theme, accent: Accent): TerminalScheme {
  const [background, foreground, ...ansi] = TERMINAL_COLOURS[theme];
  const cursor = accentPalette(theme, accent).accent;
  const colours = Object.fromEntries(ANSI_NAMES.map((name, index) => [name, ansi[index]])) as Record<AnsiName, string>;
  return { background, foreground, cursor, selectionBackground: cursor + (theme === 'light' ? '30' : '33'), ...colours };
}
