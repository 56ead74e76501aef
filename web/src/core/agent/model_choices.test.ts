import { describe, expect, it } from 'vitest';
import type { CatalogModel, CatalogState } from './model_catalog';
import { dialogEfforts, dialogModels, modelsNotice, suggestedEffort } from './model_choices';

const model = (id: string, efforts: string[], extra: Partial<CatalogModel> = {}): CatalogModel => ({
  model: id,
  displayName: id.toUpperCase(),
  supportedReasoningEfforts: efforts.map((reasoningEffort) => ({ reasoningEffort })),
  ...extra,
});

const codex: CatalogState = {
  status: 'ready',
  models: [
    model('gpt-5', ['minimal', 'low', 'high'], { isDefault: true, defaultReasoningEffort: 'high' }),
    model('o3', [], { defaultReasoningEffort: 'medium' }),
  ],
};
const opencode: CatalogState = { status: 'ready', models: [model('zen/a', ['low', 'max']), model('zen/b', [])] };
const loading: CatalogState = { status: 'loading' };
const failed: CatalogState = { status: 'failed', error: 'O Cursor CLI não está instalado.' };

describe('effort levels of the instance dialog', () => {
  it.each<[string, string, string, CatalogState, string[]]>([
    ['Claude Code', 'claude', 'opus', loading, ['low', 'medium', 'high', 'xhigh', 'max']],
    ['Codex, chosen model', 'codex', 'gpt-5', codex, ['minimal', 'low', 'high']],
    ['Codex, no model: the default one', 'codex', '', codex, ['minimal', 'low', 'high']],
    ['Codex, model without efforts', 'codex', 'o3', codex, ['low', 'medium', 'high', 'xhigh']],
    ['Codex, typed model', 'codex', 'gpt-9', codex, ['low', 'medium', 'high', 'xhigh']],
    ['Codex, catalogue failed', 'codex', '', failed, ['low', 'medium', 'high', 'xhigh']],
    ['Cursor', 'cursor', 'auto', codex, []],
    ['OpenCode, chosen model', 'opencode', ' zen/a ', opencode, ['low', 'max']],
    ['OpenCode, model without efforts', 'opencode', 'zen/b', opencode, []],
    ['OpenCode, no model', 'opencode', '', opencode, []],
  ])('%s', (_, tool, chosen, catalog, expected) => {
    expect(dialogEfforts(tool, chosen, catalog)).toEqual(expected);
  });

  it.each([
    ['codex', 'o3', 'medium'],
    ['codex', '', 'high'],
    ['codex', 'gpt-9', ''],
    ['opencode', 'zen/a', ''],
  ])('suggests for %s with %j: %j', (tool, chosen, expected) => {
    expect(suggestedEffort(tool, chosen, tool === 'codex' ? codex : opencode)).toBe(expected);
  });
});

describe('models of the instance dialog', () => {
  it('offers the fixed Claude Code list and the loaded catalogue of the others', () => {
    expect(dialogModels('claude', failed).map((entry) => entry.value)).toEqual(['sonnet', 'opus', 'haiku']);
    expect(dialogModels('codex', codex)).toEqual([
      { value: 'gpt-5', label: 'GPT-5' },
      { value: 'o3', label: 'O3' },
    ]);
    expect(dialogModels('cursor', loading)).toEqual([]);
  });

  it.each<[string, CatalogState, string]>([
    ['codex', loading, 'Carregando modelos da sua CLI…'],
    ['codex', failed, 'Catálogo indisponível. Você pode informar o identificador do modelo manualmente.'],
    ['cursor', loading, 'Carregando modelos do Cursor…'],
    ['cursor', failed, 'Catálogo do Cursor indisponível: O Cursor CLI não está instalado.'],
    ['opencode', loading, 'Carregando provedores e modelos do OpenCode…'],
    ['opencode', { status: 'ready', models: [] }, 'Salve a key de um provedor abaixo para listar os modelos.'],
    ['opencode', opencode, ''],
    ['codex', { status: 'idle' }, ''],
    ['claude', failed, ''],
  ])('notice for %s', (tool, catalog, expected) => {
    expect(modelsNotice(tool, catalog)).toBe(expected);
  });
});
