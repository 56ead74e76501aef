import { describe, expect, it } from 'vitest';
import type { AgentEvent } from '../commands/events';
import { linkHistory } from './link_history';

const event = (id: string, kind: string, instanceId: string, payload: Record<string, unknown> = {}, linkId?: string): AgentEvent => ({
  id,
  time: 0,
  kind,
  instanceId,
  linkId,
  payload,
});

const LINK = { id: 'l1', source: 'a', target: 'b' };
const names: Record<string, string> = { a: 'Ana', b: 'Beto' };
const nameOf = (id: string) => names[id];
const LOGGED_OUT = 'O Codex não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.';

describe('the link history', () => {
  it('takes the link’s events and, of the flows through it, the notable events of its ends', () => {
    const history = [
      event('0', 'result', 'a', { text: 'de antes da ligação', rootId: 'r0' }),
      event('1', 'task', 'a', { text: 'faça', rootId: 'r1' }),
      event('2', 'result', 'a', { text: 'feito', error: false, rootId: 'r1' }),
      event('3', 'delivery', 'b', { text: 'entregue', rootId: 'r1' }, 'l1'),
      event('4', 'queued', 'a', { message: 'na fila', rootId: 'r1' }),
      event('5', 'error', 'c', { message: 'outro', rootId: 'r1' }),
      event('6', 'delivery', 'b', { rootId: 'r2' }, 'l2'),
      event('7', 'result', 'b', { text: 'de outra ligação', rootId: 'r2' }),
    ];
    expect(linkHistory(history, LINK, nameOf)).toEqual({
      entries: [
        { id: '1', summary: 'Ana · Trabalhando', body: 'faça', open: false, loginTool: null },
        { id: '2', summary: 'Ana · Resposta', body: 'feito', open: false, loginTool: null },
        { id: '3', summary: 'Beto · Contexto entregue', body: 'entregue', open: false, loginTool: null },
      ],
      ownEvents: true,
    });
  });

  it('takes the errors of its ends that belong to no flow, from its first work on', () => {
    const history = [
      event('0', 'error', 'b', { message: 'de antes da ligação' }),
      event('1', 'delivery', 'b', { text: 'entregue', rootId: 'r1' }, 'l1'),
      event('2', 'error', 'b', { message: 'O adaptador do Beto terminou com erro.' }),
      event('3', 'error', 'c', { message: 'de outra instância' }),
      event('4', 'closed', 'b', {}),
    ];
    expect(linkHistory(history, LINK, nameOf).entries).toEqual([
      { id: '1', summary: 'Beto · Contexto entregue', body: 'entregue', open: false, loginTool: null },
      { id: '2', summary: 'Beto · Erro', body: 'O adaptador do Beto terminou com erro.', open: true, loginTool: null },
    ]);
  });

  it('of a new link shows nothing of what its ends did before', () => {
    const history = [event('1', 'task', 'a', { text: 'antes', rootId: 'r1' }), event('2', 'error', 'b', { message: 'falhou' })];
    expect(linkHistory(history, LINK, nameOf)).toEqual({ entries: [], ownEvents: false });
  });

  it.each<[string, AgentEvent, { summary: string; body: string; open: boolean; loginTool?: string | null }]>([
    ['an error opens expanded', event('e', 'error', 'a', { message: 'falhou', text: 'x' }, 'l1'), { summary: 'Ana · Erro', body: 'falhou', open: true }],
    ['a limit opens expanded', event('e', 'limit', 'b', { message: 'limite' }, 'l1'), { summary: 'Beto · Limite atingido', body: 'limite', open: true }],
    [
      'a failed answer shows its errors',
      event('e', 'result', 'b', { text: '', error: true, errors: ['O Codex respondeu com erro: x'], costUsd: null }, 'l1'),
      { summary: 'Beto · Resposta', body: 'O Codex respondeu com erro: x', open: false, loginTool: null },
    ],
    [
      'an answer refused for want of a login leads to Contas',
      event('e', 'result', 'b', { text: '', error: true, errors: [LOGGED_OUT], loginRequired: true, costUsd: null, rootId: 'r' }, 'l1'),
      { summary: 'Beto · Sem login', body: LOGGED_OUT, open: true, loginTool: 'codex' },
    ],
    ['a failed answer without words', event('e', 'result', 'b', { error: true }, 'l1'), { summary: 'Beto · Resposta', body: 'Falha no turno.', open: false }],
    [
      'a flow report shows its answer',
      event('e', 'flow_report', 'a', { task: 't', answer: 'resposta final', interrupted: false, tasks: [] }, 'l1'),
      { summary: 'Ana · Relatório do fluxo', body: 'resposta final', open: false },
    ],
    [
      'an interrupted flow says so',
      event('e', 'flow_report', 'a', { task: 't', answer: '', interrupted: true }, 'l1'),
      { summary: 'Ana · Relatório do fluxo', body: 'Fluxo interrompido.', open: false },
    ],
    [
      'an approval names the tool',
      event('e', 'approval', 'a', { requestId: 'r', toolName: 'Bash', input: { command: 'ls' } }, 'l1'),
      { summary: 'Ana · Permissão pendente', body: 'Pedido de permissão: Bash', open: false },
    ],
    [
      'a payload without words shows the title alone, never the payload',
      event('e', 'review_progress', 'a', { round: 2 }, 'l1'),
      { summary: 'Ana · Progresso das revisões', body: '', open: false },
    ],
    ['an unknown instance of the link keeps its name', event('e', 'approved', 'z', {}, 'l1'), { summary: 'Kestrova · Aprovado', body: '', open: true }],
    ['an untitled kind shows the kind', event('e', 'custom_step', 'a', { text: 't' }, 'l1'), { summary: 'Ana · custom_step', body: 't', open: false }],
  ])('%s', (_name, entry, expected) => {
    expect(linkHistory([entry], LINK, nameOf).entries[0]).toMatchObject(expected);
  });

  it('keeps the last 20 entries, oldest first', () => {
    const history = Array.from({ length: 25 }, (_, index) => event(String(index), 'task', 'a', { text: 't' }, 'l1'));
    const { entries, ownEvents } = linkHistory(history, LINK, nameOf);
    expect(entries.map((entry) => entry.id)).toEqual(Array.from({ length: 20 }, (_, index) => String(index + 5)));
    expect(ownEvents).toBe(true);
  });
});
