import { describe, expect, it } from 'vitest';
import { fieldParts } from './field_marks';

describe('fieldParts', () => {
  const marked = (text: string) => fieldParts(text).map((part) => (part.marked ? `[${part.text}]` : part.text)).join('');
  it.each([
    ['/MODEL opus', '[/MODEL] opus'],
    ['/models x', '/models x'],
    ['/help', '[/help]'],
    ['leia @src/a.ts e @b', 'leia [@src/a.ts] e [@b]'],
    ['mail@host', 'mail@host'],
    ['/clear @x', '[/clear] [@x]'],
  ])('%s', (text, expected) => {
    expect(marked(text)).toBe(expected);
  });
});
