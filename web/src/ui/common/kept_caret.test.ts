import { describe, expect, it } from 'vitest';
import { caretAfter } from './kept_caret';

describe('caretAfter', () => {
  it.each([
    ['text added ahead of the caret moves it along', 'Comprar pão', 'Hoje: Comprar pão', 7, 13],
    ['text added behind the caret leaves it', 'Comprar pão', 'Comprar pão e leite', 7, 7],
    ['text removed ahead of the caret moves it back', 'Hoje: Comprar pão', 'Comprar pão', 13, 7],
    ['a caret inside the changed part goes to its end', 'Comprar pão', 'Comprar leite', 9, 13],
    ['a caret at the end stays at the end', 'abc', 'xabc', 3, 4],
  ])('%s', (_name, before, after, at, expected) => expect(caretAfter(before, after, at)).toBe(expected));
});
