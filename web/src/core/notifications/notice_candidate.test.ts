import { describe, expect, it } from 'vitest';
import { agentEvent } from '../testing/agent_event';
import { batchWith, groupedNotices } from './notice_batch';
import { noticeCandidate, type NoticeCandidate, type NoticeKind } from './notice_candidate';

describe('notice candidates from agent events', () => {
  it.each<[string, string, Record<string, unknown>, [NoticeKind, string] | null]>([
    ['a finished task', 'result', { text: 'ok' }, ['done', 'A tarefa foi concluída.']],
    ['a finished scheduled task', 'result', { schedule: 's1' }, ['done', 'A tarefa agendada foi concluída.']],
    ['a failed task', 'result', { error: true }, ['error', 'Abra o card para ver o erro.']],
    [
      'a failed scheduled task',
      'result',
      { error: true, schedule: 's1' },
      ['error', 'A tarefa agendada parou com erro. Abra o card para ver.'],
    ],
    ['a cancelled task', 'result', { error: true, cancelled: true }, null],
    [
      'a task refused for want of a login',
      'result',
      { error: true, loginRequired: true, errors: ['O Codex não está conectado a uma conta.'] },
      ['question', 'O Codex não está conectado a uma conta.'],
    ],
    [
      'a login refusal without its sentence',
      'result',
      { error: true, loginRequired: true },
      ['question', 'A ferramenta não está conectada a uma conta: entre em Configurações › Contas.'],
    ],
    ['a session error', 'error', { message: 'x' }, ['error', 'Abra o card para ver o erro.']],
    ['a stopped flow', 'needs_attention', {}, ['question', 'O fluxo parou e espera a sua decisão.']],
    ['a flow limit', 'limit', {}, ['question', 'O fluxo parou e espera a sua decisão.']],
    ['questions', 'approval', { toolName: 'AskUserQuestion', questions: [{ id: 'q' }] }, ['question', 'Responda no card para ele continuar.']],
    ['a tool permission', 'approval', { toolName: 'Bash' }, ['question', 'Pede permissão para usar Bash.']],
    ['a permission without a tool', 'approval', {}, ['question', 'Pede permissão para continuar.']],
    ['streamed text', 'text', { text: 'oi' }, null],
    ['a background result', 'auto_result', { error: true }, null],
  ])('%s', (_name, kind, payload, expected) => {
    const candidate = noticeCandidate(agentEvent(kind, payload));
    expect(candidate && [candidate.kind, candidate.detail]).toEqual(expected);
  });
});

const candidate = (instanceId: string, kind: NoticeKind, detail = `${kind} de ${instanceId}`): NoticeCandidate => ({
  instanceId,
  kind,
  detail,
});
const batchOf = (...candidates: NoticeCandidate[]) => [...candidates.reduce(batchWith, new Map()).values()];

describe('a batch of candidates', () => {
  it.each<[string, NoticeCandidate[], NoticeCandidate[]]>([
    ['a question outranks a later finish', [candidate('a', 'question'), candidate('a', 'done')], [candidate('a', 'question')]],
    ['a question replaces an earlier finish', [candidate('a', 'done'), candidate('a', 'question')], [candidate('a', 'question')]],
    ['an error replaces a question', [candidate('a', 'question'), candidate('a', 'error')], [candidate('a', 'error')]],
    [
      'a newer finish replaces the older one and comes last',
      [candidate('a', 'done', 'um'), candidate('b', 'done'), candidate('a', 'done', 'dois')],
      [candidate('b', 'done'), candidate('a', 'done', 'dois')],
    ],
    ['other instances are independent', [candidate('a', 'error'), candidate('b', 'done')], [candidate('a', 'error'), candidate('b', 'done')]],
  ])('%s', (_name, incoming, expected) => {
    expect(batchOf(...incoming)).toEqual(expected);
  });
});

describe('grouped notices', () => {
  const names: Record<string, string> = { a: 'Ana', b: 'Beto' };
  const group = (...candidates: NoticeCandidate[]) =>
    groupedNotices(candidates, (id) => names[id], () => 'id').map(({ instanceId, kind, title, body }) => ({
      instanceId,
      kind,
      title,
      body,
    }));

  it.each<[string, NoticeCandidate[], { instanceId: string; kind: NoticeKind; title: string; body: string }[]]>([
    ['one finish', [candidate('a', 'done', 'A tarefa foi concluída.')], [{ instanceId: 'a', kind: 'done', title: 'Ana terminou', body: 'A tarefa foi concluída.' }]],
    [
      'two finishes',
      [candidate('a', 'done'), candidate('b', 'done')],
      [{ instanceId: 'b', kind: 'done', title: '2 agentes terminaram', body: 'Ana, Beto' }],
    ],
    [
      'kinds in the order question, error, done',
      [candidate('a', 'done'), candidate('b', 'error', 'e')],
      [
        { instanceId: 'b', kind: 'error', title: 'Beto parou com erro', body: 'e' },
        { instanceId: 'a', kind: 'done', title: 'Ana terminou', body: 'done de a' },
      ],
    ],
    [
      'an unnamed agent',
      [candidate('z', 'question', 'q'), candidate('a', 'question')],
      [{ instanceId: 'a', kind: 'question', title: '2 agentes precisam de você', body: 'Um agente, Ana' }],
    ],
    [
      'several errors',
      [candidate('a', 'error'), candidate('b', 'error')],
      [{ instanceId: 'b', kind: 'error', title: '2 agentes pararam com erro', body: 'Ana, Beto' }],
    ],
    ['a single unnamed question', [candidate('z', 'question', 'q')], [{ instanceId: 'z', kind: 'question', title: 'Um agente precisa de você', body: 'q' }]],
  ])('%s', (_name, candidates, expected) => {
    expect(group(...candidates)).toEqual(expected);
  });
});
