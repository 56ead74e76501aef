import { describe, expect, it } from 'vitest';
import type { CatalogModel, CatalogState } from './model_catalog';
import { subAgentCatalog, subAgentEfforts, subAgentModelNote, withSubAgentTool } from './model_subagent';

const models: CatalogModel[] = [
  { model: 'gpt-5', displayName: 'GPT-5', supportedReasoningEfforts: [{ reasoningEffort: 'minimal' }] },
  { model: 'zen/free', displayName: 'Zen', supportedReasoningEfforts: [] },
];

describe('sub-agent choice', () => {
  it.each([
    ['claude', { tool: 'claude', model: 'haiku', effort: '' }],
    ['codex', { tool: 'codex', model: '', effort: '' }],
  ])('switching to %s starts from its defaults', (tool, expected) => {
    expect(withSubAgentTool(tool)).toEqual(expected);
  });

  it.each<[string, { tool: string; model: string; effort: string }, string[]]>([
    ['Claude Code', { tool: 'claude', model: 'haiku', effort: '' }, ['low', 'medium', 'high', 'xhigh', 'max']],
    ['Codex model with efforts', { tool: 'codex', model: 'gpt-5', effort: '' }, ['minimal']],
    ['Codex model without efforts', { tool: 'codex', model: 'o9', effort: '' }, ['low', 'medium', 'high']],
    ['OpenCode model without efforts', { tool: 'opencode', model: 'zen/free', effort: '' }, []],
    ['current effort kept', { tool: 'opencode', model: 'zen/free', effort: 'high' }, ['high']],
    ['current effort not repeated', { tool: 'codex', model: 'gpt-5', effort: 'minimal' }, ['minimal']],
  ])('efforts: %s', (_, choice, expected) => {
    expect(subAgentEfforts(choice, models)).toEqual(expected);
  });

  it('offers the fixed Claude list for Claude Code and outside the desktop application', () => {
    const fetched: CatalogState = { status: 'loading' };
    const fixed = (tool: string, desktop: boolean) => {
      const catalog = subAgentCatalog(tool, fetched, desktop);
      return catalog.status === 'ready' ? catalog.models.map((entry) => entry.model) : catalog.status;
    };
    expect(fixed('claude', true)).toEqual(['haiku', 'sonnet', 'opus']);
    expect(fixed('codex', false)).toEqual(['haiku', 'sonnet', 'opus']);
    expect(fixed('codex', true)).toBe('loading');
  });

  it.each<[string, CatalogState, string]>([
    ['claude', { status: 'loading' }, ''],
    ['codex', { status: 'idle' }, 'Carregando modelos…'],
    ['codex', { status: 'ready', models: [] }, 'Nenhum modelo no catálogo; digite o identificador.'],
    ['opencode', { status: 'failed', error: 'x' }, 'Catálogo indisponível; digite o identificador do modelo.'],
    ['opencode', { status: 'ready', models }, ''],
  ])('model note for %s', (tool, catalog, expected) => {
    expect(subAgentModelNote(tool, catalog)).toBe(expected);
  });
});
