import { describe, expect, it } from 'vitest';
import { activityTooltip, contextGauge, gaugeTooltip, visibleActivities } from './context_gauge';

describe('contextGauge', () => {
  it.each([
    { context: null, expected: null },
    { context: { used: 5, window: 0 }, expected: null },
    { context: { used: 150_000, window: 200_000 }, expected: { percent: 75, level: 'high' } },
    { context: { used: 149_000, window: 200_000 }, expected: { percent: 75, level: 'high' } },
    { context: { used: 148_000, window: 200_000 }, expected: { percent: 74, level: 'ok' } },
    { context: { used: 180_000, window: 200_000 }, expected: { percent: 90, level: 'full' } },
    { context: { used: 300, window: 200 }, expected: { percent: 100, level: 'full' } },
  ])('$context', ({ context, expected }) => {
    expect(contextGauge(context)).toEqual(expected);
  });
});

describe('visibleActivities', () => {
  const list = (count: number) => Array.from({ length: count }, (_, index) => ({ id: `${index}`, kind: 'tool', label: '', detail: '' }));
  it.each([
    { count: 0, shown: [], hidden: 0 },
    { count: 3, shown: ['0', '1', '2'], hidden: 0 },
    { count: 5, shown: ['2', '3', '4'], hidden: 2 },
  ])('$count pending', ({ count, shown, hidden }) => {
    const result = visibleActivities(list(count));
    expect([result.shown.map((entry) => entry.id), result.hidden]).toEqual([shown, hidden]);
  });
});

describe('gaugeTooltip', () => {
  it('groups the numbers as in Brazil', () => {
    expect(gaugeTooltip({ used: 128_000, window: 1_000_000 })).toBe('128.000 de 1.000.000 tokens de contexto em uso');
  });
});

describe('activityTooltip', () => {
  it.each([
    { activity: { id: 'a', kind: 'mcp', label: 'logs', detail: 'tail' }, expected: 'MCP · logs · tail' },
    { activity: { id: 'a', kind: 'edit', label: 'main.ts', detail: '' }, expected: 'main.ts' },
    { activity: { id: 'a', kind: 'subagent', label: '', detail: 'revisor' }, expected: 'Sub-agente · revisor' },
  ])('$expected', ({ activity, expected }) => {
    expect(activityTooltip(activity)).toBe(expected);
  });
});
