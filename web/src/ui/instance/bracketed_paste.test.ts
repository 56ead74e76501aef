import { describe, expect, it } from 'vitest';
import { bracketedPaste } from './bracketed_paste';

describe('bracketed paste', () => {
  it('keeps line feeds and tabs and drops other control characters', () => {
    expect(bracketedPaste('a\tb\nc\x1b[201~\rd\x07\x7f')).toBe('\x1b[200~a\tb\nc[201~d\x1b[201~');
  });
});
