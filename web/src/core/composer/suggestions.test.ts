import { describe, expect, it } from 'vitest';
import { chooseSuggestion, suggestionContext, suggestionMenu, type SuggestionSources } from './suggestions';

// The caret sits at "|".
const at = (typed: string) => ({ text: typed.replace('|', ''), caret: typed.indexOf('|') });

describe('suggestionContext', () => {
  it.each([
    { typed: '/|', expected: { kind: 'command', word: '' } },
    { typed: '/mo|', expected: { kind: 'command', word: 'mo' } },
    { typed: '/mo|  ', expected: { kind: 'command', word: 'mo' } },
    { typed: '/mo| x', expected: null },
    { typed: ' /mo|', expected: null },
    { typed: '/MODEL op|', expected: { kind: 'argument', command: 'model', word: 'op' } },
    { typed: '/effort |', expected: { kind: 'argument', command: 'effort', word: '' } },
    { typed: '/model a b|', expected: null },
    { typed: '@|', expected: { kind: 'mention', word: '', at: 0 } },
    { typed: 'veja @src/ma|', expected: { kind: 'mention', word: 'src/ma', at: 5 } },
    { typed: 'mail@host|', expected: null },
    { typed: 'veja @src| depois', expected: null },
    { typed: 'texto|', expected: null },
  ])('$typed', ({ typed, expected }) => {
    const { text, caret } = at(typed);
    expect(suggestionContext(text, caret, null)).toEqual(expected);
  });

  it('stays closed at the text where it was dismissed', () => {
    expect(suggestionContext('/', 1, '/')).toBeNull();
  });
});

describe('suggestionMenu', () => {
  const sources: SuggestionSources = {
    catalogue: [
      { model: 'gpt-5', displayName: 'GPT-5', supportedReasoningEfforts: [] },
      { model: 'o3', displayName: 'o3 raciocínio', supportedReasoningEfforts: [] },
    ],
    efforts: ['low', 'high'],
    paths: ['src/', 'src/main.ts', 'README.md'],
    mentionError: '',
  };
  const labels = (menu: ReturnType<typeof suggestionMenu>) => [menu.label, menu.items.map((item) => item.label), menu.note];

  it.each([
    { name: 'every command after "/"', context: { kind: 'command', word: '' }, sources, expected: ['Comandos', ['/clear', '/compact', '/status', '/usage', '/model', '/effort', '/resume', '/login', '/help'], ''] },
    { name: 'a full command name closes the list', context: { kind: 'command', word: 'model' }, sources, expected: ['Comandos', [], ''] },
    { name: 'models with the default first', context: { kind: 'argument', command: 'model', word: '' }, sources, expected: ['Modelos', ['padrão', 'gpt-5', 'o3'], ''] },
    { name: 'models matched on their display name', context: { kind: 'argument', command: 'model', word: 'RACIO' }, sources, expected: ['Modelos', ['o3'], ''] },
    { name: 'models while the catalogue loads', context: { kind: 'argument', command: 'model', word: '' }, sources: { ...sources, catalogue: null }, expected: ['Modelos', ['padrão'], 'Carregando modelos…'] },
    { name: 'efforts matched on their label', context: { kind: 'argument', command: 'effort', word: 'alto' }, sources, expected: ['Níveis de esforço', ['high'], ''] },
    { name: 'ranked paths', context: { kind: 'mention', word: 'main', at: 0 }, sources, expected: ['Arquivos da instância', ['src/main.ts'], ''] },
    { name: 'no match', context: { kind: 'mention', word: 'zzz', at: 0 }, sources, expected: ['Arquivos da instância', [], 'Nenhum arquivo encontrado.'] },
    { name: 'before the listing', context: { kind: 'mention', word: '', at: 0 }, sources: { ...sources, paths: null }, expected: ['Arquivos da instância', [], 'Carregando arquivos…'] },
    { name: 'a failed listing', context: { kind: 'mention', word: '', at: 0 }, sources: { ...sources, paths: null, mentionError: 'A pasta desta instância não existe.' }, expected: ['Arquivos da instância', [], 'A pasta desta instância não existe.'] },
  ] as const)('$name', ({ context, sources: given, expected }) => {
    expect(labels(suggestionMenu(context, given))).toEqual(expected);
  });
});

describe('chooseSuggestion', () => {
  const item = (value: string) => ({ label: value, hint: '', detail: '', value });

  it.each([
    { name: 'Enter runs a plain command', typed: '/he|', value: 'help', key: 'Enter', expected: { kind: 'run', command: 'help' } },
    { name: 'Tab completes a plain command', typed: '/he|', value: 'help', key: 'Tab', expected: { kind: 'text', text: '/help', caret: 5 } },
    { name: 'Enter on /model opens its argument', typed: '/mo|', value: 'model', key: 'Enter', expected: { kind: 'text', text: '/model ', caret: 7 } },
    { name: 'an argument is applied', typed: '/effort h|', value: 'high', key: 'Tab', expected: { kind: 'apply', command: 'effort', value: 'high' } },
    { name: 'a file is inserted with a space', typed: 'leia @ma| ', value: 'src/main.ts', key: 'Enter', expected: { kind: 'text', text: 'leia @src/main.ts  ', caret: 18 } },
    { name: 'a folder stays open', typed: '@s|', value: 'src/', key: 'Tab', expected: { kind: 'text', text: '@src/', caret: 5 } },
  ] as const)('$name', ({ typed, value, key, expected }) => {
    const { text, caret } = at(typed);
    const context = suggestionContext(text, caret, null)!;
    expect(chooseSuggestion(context, item(value), text, caret, key)).toEqual(expected);
  });
});
