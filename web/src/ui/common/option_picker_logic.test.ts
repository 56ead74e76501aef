import { describe, expect, it } from 'vitest';
import { initialHighlight, moveHighlight, opensUpward, typeAhead, type PickerOption } from './option_picker_logic';

const options = (...labels: (string | [string, 'off'])[]): PickerOption[] =>
  labels.map((label, index) =>
    Array.isArray(label) ? { value: `v${index}`, label: label[0], disabled: true } : { value: `v${index}`, label },
  );

describe('option picker', () => {
  it.each([
    ['the current value', options('a', 'b', 'c'), 'v2', 2],
    ['the first enabled option when the value is missing', options(['a', 'off'], 'b'), 'x', 1],
    ['nothing when every option is disabled', options(['a', 'off'], ['b', 'off']), 'x', -1],
  ])('opens on %s', (_name, list, value, expected) => {
    expect(initialHighlight(list, value)).toBe(expected);
  });

  it.each([
    ['down skips disabled', options('a', ['b', 'off'], 'c'), 0, 1, 2],
    ['down wraps', options('a', 'b', 'c'), 2, 1, 0],
    ['up wraps', options('a', 'b', 'c'), 0, -1, 2],
    ['up from nothing goes to the last', options('a', 'b'), -1, -1, 1],
    ['stays when none is enabled', options(['a', 'off'], ['b', 'off']), -1, 1, -1],
  ] as const)('moves: %s', (_name, list, from, direction, expected) => {
    expect(moveHighlight([...list], from, direction)).toBe(expected);
  });

  it('typing the same letter twice goes to the second match, wrapping at the end', () => {
    const list = options('Bash', 'Zsh', 'bun', 'Zig');
    expect(typeAhead(list, 0, 'z')).toBe(1);
    expect(typeAhead(list, 1, 'z')).toBe(3);
    expect(typeAhead(list, 3, 'Z')).toBe(1);
    expect(typeAhead(list, 1, 'é')).toBe(1);
  });

  it.each([
    ['enough room below', 8, 400, 600, false],
    ['short below, more above', 8, 200, 300, true],
    ['short below, less above', 8, 200, 150, false],
    ['few options fit below', 2, 130, 500, false],
  ])('%s', (_name, count, below, above, expected) => {
    expect(opensUpward(count, below, above)).toBe(expected);
  });
});
