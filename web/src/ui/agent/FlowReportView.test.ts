import { act, createElement } from 'react';
import { describe, expect, it } from 'vitest';
import { useTestRoot } from '../testing/test_root';
import { FlowReportView } from './FlowReportView';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const report = (agents: unknown[]) => ({
  interrupted: false,
  tasks: 1,
  durationMs: 42_000,
  tokens: { input: 10, output: 5, cacheWrite: 0, cacheRead: 0 },
  agents,
  limits: [],
});

describe('the flow report view', () => {
  const view = useTestRoot();
  const rows = () => [...view.host.querySelectorAll('table tr')].map((row) => [...row.children].map((cell) => cell.textContent));

  it.each([
    ['each agent a row', [{ id: 'i1', name: 'Ana', turns: 2, tokens: { input: 1200, output: 300, cacheWrite: 0, cacheRead: 5000 } }], [['Ana', '2', '1.500', '5.000']]],
    ['the table even with no agents', [], []],
  ])('shows %s under the columns', async (_name, agents, body) => {
    await act(async () => view.root.render(createElement(FlowReportView, { payload: report(agents) })));
    expect(rows()).toEqual([['Instância', 'Turnos', 'Novos', 'Cache lido'], ...body]);
  });
});
