import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('./bridge', () => bridge);

let agents: typeof import('./agents');

beforeEach(async () => {
  vi.resetModules();
  bridge.fake.reset();
  agents = await import('./agents');
});

describe('agent_start behind agent_configure', () => {
  const graph = { agents: [], schedules: [], links: [] };

  it('is sent only after the pending configuration succeeded', async () => {
    const configured = bridge.deferred();
    bridge.fake.answer = ({ cmd }) => (cmd === 'agent_configure' ? configured.promise : Promise.resolve(null));
    void agents.agent_configure(graph);
    const started = agents.agent_start('a1');
    await Promise.resolve();
    expect(bridge.fake.commands()).toEqual(['agent_configure']);
    configured.resolve(null);
    await started;
    expect(bridge.fake.commands()).toEqual(['agent_configure', 'agent_start']);
    // The session's events are heard before it opens.
    expect(bridge.fake.registrations).toEqual(['kestrova-agent']);
  });

  it('fails with the configuration error until a later configuration succeeds', async () => {
    bridge.fake.answer = () => Promise.reject('Grafo inválido.');
    await expect(agents.agent_configure(graph)).rejects.toBe('Grafo inválido.');
    await expect(agents.agent_start('a1')).rejects.toBe('Grafo inválido.');
    await expect(agents.agent_start('a2')).rejects.toBe('Grafo inválido.');
    expect(bridge.fake.commands()).toEqual(['agent_configure']);

    bridge.fake.answer = () => Promise.resolve(null);
    await agents.agent_configure(graph);
    await agents.agent_start('a1');
    expect(bridge.fake.commands()).toEqual(['agent_configure', 'agent_configure', 'agent_start']);
  });
});

describe('calling forms', () => {
  const image = { name: 'a.png', mediaType: 'image/png', data: 'AA==' };
  const base = { id: 'i1', text: 'oi', images: [], files: [], background: false };

  it.each([
    ['composer with defaults', () => agents.agent_send({ id: 'i1', text: 'oi' }), { ...base, previews: [] }],
    [
      'composer with attachments',
      () => agents.agent_send({ id: 'i1', text: 'oi', images: [image], files: ['/p/a.ts'], background: true }, { previews: [image] }),
      { ...base, images: [image], files: ['/p/a.ts'], background: true, previews: [image] },
    ],
    ['schedule', () => agents.agent_send({ id: 'i1', text: 'oi' }, { schedule: 's1', display: 'Rotina' }), { ...base, schedule: 's1', display: 'Rotina' }],
    ['chat', () => agents.agent_send({ id: 'i1', text: 'oi' }, { chat: 'c1', display: 'Você' }), { ...base, chat: 'c1', display: 'Você' }],
    ['board', () => agents.agent_send({ id: 'i1', text: 'oi' }, { board: 'k1', display: 'Card' }), { ...base, board: 'k1', display: 'Card' }],
    ['plain permission answer', () => agents.agent_permission('i1', 'r1', false), { id: 'i1', requestId: 'r1', allow: false, answers: null }],
    ['answered questions', () => agents.agent_permission('i1', 'r1', { q: 'sim' }), { id: 'i1', requestId: 'r1', allow: true, answers: { q: 'sim' } }],
  ])('%s', async (_name, call, expected) => {
    await call();
    expect(bridge.fake.calls[0].args).toEqual(expected);
  });

  it('terminal_create sends the shell default and the start-up command only for shells', async () => {
    const terminals = await import('./terminals');
    const data = { name: 'T', role: 'Livre', instructions: '', cwd: '/p', startupCommand: 'npm run dev' };
    terminals.terminal_create({ id: 's', data: { ...data, tool: 'shell' }, cols: 80, rows: 24 }, () => {});
    terminals.terminal_create({ id: 'c', data: { ...data, tool: 'claude', model: 'opus' }, cols: 80, rows: 24 }, () => {});
    const [shell, claude] = bridge.fake.calls.map((call) => call.args);
    expect(shell).toMatchObject({ tool: 'shell', shell: 'powershell', startupCommand: 'npm run dev', bypassPermissions: false });
    expect(claude).toMatchObject({ tool: 'claude', startupCommand: '', model: 'opus', effort: '' });
    expect(String(shell.onEvent)).toMatch(/^__CHANNEL__:\d+$/);
  });

  it('attachment_save sends the bytes with URI-encoded headers', async () => {
    const file = new File([new Uint8Array([1, 2, 3])], 'relatório final.png');
    await agents.attachment_save('inst 1', file);
    expect(bridge.fake.calls[0]).toMatchObject({
      cmd: 'attachment_save',
      args: { bytes: 3 },
      headers: { 'x-session': 'inst%201', 'x-name': 'relat%C3%B3rio%20final.png' },
    });
  });
});

describe('cards lose their canvas fields', () => {
  const canvas = { position: { x: 1, y: 2 }, size: { width: 3, height: 4 }, links: ['a'], anchors: {} };

  it('api_send drops position, size, links and anchors', async () => {
    const cards = await import('./cards');
    const card = { id: 'api1', name: 'API', baseUrl: 'http://x', ...canvas } as never;
    await cards.api_send(card, { method: 'GET', path: '/', body: '', headers: [] });
    expect(bridge.fake.calls[0].args.card).toEqual({ id: 'api1', name: 'API', baseUrl: 'http://x' });
  });

  it('docker cards keep their size', async () => {
    const cards = await import('./cards');
    await cards.docker_status({ id: 'd1', ...canvas } as never);
    expect(bridge.fake.calls[0].args.card).toEqual({ id: 'd1', size: { width: 3, height: 4 } });
  });
});
