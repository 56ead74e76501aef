import { describe, expect, it } from 'vitest';
import type { CatalogModel } from '../agent/model_catalog';
import { effortLevels } from './composer_catalogue';
import { effortChange, modelChange } from './model_choice';

describe('modelChange and effortChange', () => {
  it.each([
    { change: modelChange('claude-opus-4-1-20250805'), settings: { model: 'claude-opus-4-1-20250805', effort: '' }, notice: 'Modelo: Opus 4.1. Vale a partir da próxima mensagem.' },
    { change: modelChange('Padrão'), settings: { model: '', effort: '' }, notice: 'Modelo: padrão da CLI. Vale a partir da próxima mensagem.' },
    { change: effortChange('xhigh'), settings: { effort: 'xhigh' }, notice: 'Esforço extra alto. Vale a partir da próxima mensagem.' },
    { change: effortChange('default'), settings: { effort: '' }, notice: 'Esforço padrão da CLI. Vale a partir da próxima mensagem.' },
  ])('$notice', ({ change, settings, notice }) => {
    expect(change).toEqual({ settings, notice });
  });
});

describe('effortLevels', () => {
  const catalogue: CatalogModel[] = [
    { model: 'a', displayName: 'A', supportedReasoningEfforts: [{ reasoningEffort: 'minimal' }, { reasoningEffort: 'high' }] },
    { model: 'b', displayName: 'B', supportedReasoningEfforts: [{ reasoningEffort: 'low' }], isDefault: true },
    { model: 'c', displayName: 'C', supportedReasoningEfforts: [] },
  ];
  it.each([
    { tool: 'claude', model: '', expected: ['low', 'medium', 'high', 'xhigh', 'max'] },
    { tool: 'cursor', model: 'a', expected: [] },
    { tool: 'codex', model: 'a', expected: ['minimal', 'high'] },
    { tool: 'codex', model: '', expected: ['low'] },
    { tool: 'codex', model: 'c', expected: ['low', 'medium', 'high', 'xhigh'] },
    { tool: 'opencode', model: 'desconhecido', expected: ['low', 'medium', 'high', 'xhigh'] },
  ])('$tool with "$model"', ({ tool, model, expected }) => {
    expect(effortLevels(tool, model, catalogue)).toEqual(expected);
  });
});
