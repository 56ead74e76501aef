import { describe, expect, it } from 'vitest';
import { durationText, flowReport, LIMITS_MISSING, LIMITS_WITHOUT_LOGIN } from './flow_report';

// The payload the back end sends at the end of a flow (keys as it writes them).
const REPORT = {
  rootId: 'r1',
  durationMs: 185_400,
  tasks: 3,
  interrupted: false,
  message: 'Fluxo concluído em 3min 05s · 14,3 mil tokens novos + 120 mil de leitura de cache',
  tokens: { input: 12_000, output: 2_000, cacheWrite: 300, cacheRead: 120_000, total: 134_300 },
  costUsd: 0.4234,
  agents: [
    { id: 'a', name: 'Ana', tool: 'claude', turns: 2, tokens: { input: 10_000, output: 1_500, cacheWrite: 300, cacheRead: 100_000 }, costUsd: 0.4234 },
    { id: 'b', name: 'Bia', tool: 'codex', turns: 1, tokens: { input: 2_000, output: 500, cacheWrite: 0, cacheRead: 20_000 }, costUsd: null },
  ],
  limits: [{ provider: 'Claude', windows: [{ id: '5h', label: '5 horas', before: 12, after: 15.5 }] }],
};

describe('flow report', () => {
  it.each([
    [0, '0s'],
    [42_400, '42s'],
    [59_600, '1min 00s'],
    [185_400, '3min 05s'],
    [4_020_000, '1h 07min'],
  ])('%d ms reads %s', (ms, text) => expect(durationText(ms)).toBe(text));

  it('shows the heading, every figure, the plan windows and a row per agent', () => {
    const report = flowReport(REPORT);
    expect(report.heading).toBe('Fluxo concluído · 3 etapas');
    expect(report.figures).toEqual([
      { term: 'Tempo', value: '3min 05s' },
      { term: 'Tokens novos', value: '14.300', note: '12.000 entrada · 2.000 saída · 300 cache gravado' },
      { term: 'Leitura de cache', value: '120.000', note: 'Contexto reenviado a cada chamada de ferramenta; custa cerca de 10% da entrada normal' },
      { term: 'Custo estimado', value: 'US$\u00a00,42', note: 'Sem estimativa para o Codex' },
      { term: 'Claude · 5 horas', value: '12% → 15,5%', note: '+3,5 pontos do limite do plano' },
    ]);
    expect(report.limitsNote).toBe('');
    expect(report.agents).toEqual([
      { name: 'Ana', turns: '2', fresh: '11.800', cacheRead: '100.000' },
      { name: 'Bia', turns: '1', fresh: '2.500', cacheRead: '20.000' },
    ]);
  });

  it('an interrupted flow of one step without cost or limits', () => {
    const report = flowReport({ ...REPORT, interrupted: true, tasks: 1, costUsd: null, limits: [] });
    expect(report.heading).toBe('Fluxo interrompido · 1 etapa');
    expect(report.figures.map((figure) => figure.term)).toEqual(['Tempo', 'Tokens novos', 'Leitura de cache']);
    expect(report.limitsNote).toBe(LIMITS_MISSING);
  });

  it('a flow a tool refused for want of a login says so where the plan use would be', () => {
    expect(flowReport({ ...REPORT, interrupted: true, limits: [], loginRequired: true }).limitsNote).toBe(LIMITS_WITHOUT_LOGIN);
  });

  it('a plan use that went down counts no rise; a missing reading shows a dash', () => {
    const limits = [{ provider: 'Codex', windows: [{ label: 'semana', before: 40, after: 10 }, { label: 'dia', before: null, after: 3 }] }];
    expect(flowReport({ ...REPORT, limits }).figures.slice(4)).toEqual([
      { term: 'Codex · semana', value: '40% → 10%', note: '+0 pontos do limite do plano' },
      { term: 'Codex · dia', value: '–% → 3%', note: '+0 pontos do limite do plano' },
    ]);
  });

  it('reads a payload without its fields as an empty report', () => {
    const report = flowReport({});
    expect(report.heading).toBe('Fluxo concluído · 0 etapas');
    expect(report.figures[1]).toMatchObject({ value: '0' });
    expect(report.agents).toEqual([]);
  });
});
