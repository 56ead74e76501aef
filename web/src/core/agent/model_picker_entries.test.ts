import { describe, expect, it } from 'vitest';
import { modelEntries, type EmptyChoice } from './model_picker_entries';

const options = [
  { value: 'gpt-5', label: 'GPT-5' },
  { value: 'gpt-5-codex', label: 'GPT-5 Codex' },
  { value: 'o3', label: 'o3' },
];
const empty = { label: 'Padrão da CLI', hint: 'Usar a configuração da ferramenta' };

const shown = (value: string, filtering: boolean, withEmpty: EmptyChoice | null = empty) =>
  modelEntries(options, value, filtering, withEmpty).map((entry) => [entry.label, entry.hint, entry.selected]);

describe('model picker entries', () => {
  it('lists everything after the empty choice, which is selected for an empty value', () => {
    expect(shown('', false)).toEqual([
      ['Padrão da CLI', 'Usar a configuração da ferramenta', true],
      ['GPT-5', '', false],
      ['GPT-5 Codex', 'gpt-5-codex', false],
      ['o3', '', false],
    ]);
  });

  it('filters by label and value and offers the typed identifier the catalogue lacks', () => {
    expect(shown('  CODEX-mini ', true)).toEqual([['Usar “CODEX-mini”', '', true]]);
    expect(modelEntries(options, '  CODEX-mini ', true, empty).at(-1)?.value).toBe('CODEX-mini');
    expect(shown('codex', true)).toEqual([
      ['GPT-5 Codex', 'gpt-5-codex', false],
      ['Usar “codex”', '', true],
    ]);
  });

  it('offers no extra entry when the typed text names an option, in any case', () => {
    expect(shown('GPT-5', true)).toEqual([
      ['GPT-5', '', true],
      ['GPT-5 Codex', 'gpt-5-codex', false],
    ]);
  });

  it('shows every option without filtering, even with a value typed, and no empty choice when none is set', () => {
    expect(shown('o3', false, null)).toEqual([
      ['GPT-5', '', false],
      ['GPT-5 Codex', 'gpt-5-codex', false],
      ['o3', '', true],
    ]);
  });

  it('treats blank text while filtering as no filter', () => {
    expect(shown('   ', true)).toHaveLength(options.length + 1);
  });
});
