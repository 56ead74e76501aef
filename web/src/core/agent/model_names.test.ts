import { describe, expect, it } from 'vitest';
import { effortLabel, effortTitle, withCurrentEffort } from './effort_levels';
import { modelDisplayName } from './model_names';

describe('model display name', () => {
  it.each([
    ['claude-haiku-4-5-20251001[1m]', 'Haiku 4.5'],
    ['claude-opus-4-1-20250805', 'Opus 4.1'],
    ['claude-sonnet-4', 'Sonnet 4'],
    ['claude-sonnet-4-20250514', 'Sonnet 4'],
    ['  CLAUDE-FABLE-5-12 ', 'Fable 5.12'],
    ['opus', 'Opus'],
    ['HAIKU', 'Haiku'],
    ['claude-opus-4-123', 'claude-opus-4-123'],
    ['claude-3-5-sonnet', 'claude-3-5-sonnet'],
    ['gpt-5-codex', 'gpt-5-codex'],
    ['openrouter/deepseek [beta]', 'openrouter/deepseek'],
  ])('%s shows as %s', (model, shown) => {
    expect(modelDisplayName(model)).toBe(shown);
  });
});

describe('effort label', () => {
  it.each([
    ['none', 'esforço sem raciocínio'],
    ['minimal', 'esforço mínimo'],
    [' High ', 'esforço alto'],
    ['xhigh', 'esforço extra alto'],
    ['max', 'esforço máximo'],
    ['ultra', 'esforço ultra'],
    ['Turbo', 'esforço turbo'],
    ['  ', ''],
  ])('%j reads %j', (effort, label) => {
    expect(effortLabel(effort)).toBe(label);
  });

  it('starts a sentence in upper case', () => {
    expect(effortTitle('medium')).toBe('Esforço médio');
  });

  it.each([
    [['low', 'high'], 'high', ['low', 'high']],
    [['low', 'high'], 'max', ['low', 'high', 'max']],
    [['low', 'low'], '', ['low']],
  ])('levels %j with the current %j', (levels, current, expected) => {
    expect(withCurrentEffort(levels, current)).toEqual(expected);
  });
});
