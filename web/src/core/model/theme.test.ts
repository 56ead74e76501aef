import { describe, expect, it } from 'vitest';
import { accentPalette, terminalScheme } from './theme';

describe('themes and accents', () => {
  it.each([
    ['dim', 'blue', { accent: '#8ab4f8', fill: '#8ab4f8', edge: '#6b88b0' }],
    ['dark', 'teal', { accent: '#55d4b3', ink: '#08372b' }],
    ['light', 'lime', { accent: '#537a26', fill: '#c5ee79', fillInk: '#273b11', mid: '#6c9a35' }],
    ['light', 'orange', { accent: '#a85a12', ink: '#ffffff', edge: '#b5966f' }],
  ] as const)('%s with %s takes the right variant', (theme, accent, expected) => {
    expect(accentPalette(theme, accent)).toMatchObject(expected);
  });

  it.each([
    ['dim', 'blue', { background: '#303338', cursor: '#8ab4f8', selectionBackground: '#8ab4f833', black: '#303338' }],
    ['light', 'lime', { background: '#ffffff', cursor: '#537a26', selectionBackground: '#537a2630', brightWhite: '#b7c0cb' }],
    ['dark', 'pink', { foreground: '#cbd0d8', cursor: '#f49ac1', brightBlack: '#68758c', brightCyan: '#7cebdd' }],
  ] as const)('terminal on %s with %s', (theme, accent, expected) => {
    expect(terminalScheme(theme, accent)).toMatchObject(expected);
  });
});
