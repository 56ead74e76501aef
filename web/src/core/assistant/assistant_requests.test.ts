import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { assistantRequestHandler } = await import('./assistant_requests');
const { oneWorkspaceStore } = await import('../testing/one_workspace_store');
const { memoryStorage } = await import('../testing/memory_storage');

const request = (id: string, action: string, args: object = {}) => ({ id, workspace: 'w1', action, args });
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the assistant requests', () => {
  beforeEach(() => bridge.fake.reset());

  it('are claimed, applied in order and answered; an unclaimed one is left alone', async () => {
    const store = oneWorkspaceStore([], { dev: { name: 'Dev', tool: 'claude', role: 'Livre', instructions: '', cwd: '/p' } });
    store.setState({ active: 'w1' });
    bridge.fake.answer = ({ cmd, args }) => Promise.resolve(cmd === 'assistant_claim' ? args.id !== 'late' : null);
    const handle = assistantRequestHandler(store, null);
    handle(request('r1', 'criar_instancia', { ferramenta: 'codex', nome: 'Rev' }));
    handle(request('late', 'criar_nota'));
    handle(request('r2', 'ligar_instancias', { origem: 'dev', destino: 'Rev', modo: 'review' }));
    handle(request('r3', 'criar_instancia', { ferramenta: 'vim' }));
    await vi.waitFor(() => expect(bridge.fake.commands().filter((cmd) => cmd === 'assistant_reply')).toHaveLength(3));

    const replies = bridge.fake.calls.filter((call) => call.cmd === 'assistant_reply').map((call) => call.args);
    const created = store.getState().workspaces[0].nodes[1];
    expect(replies[0]).toEqual({ id: 'r1', result: { id: created.id, nome: 'Rev' } });
    // Each request sees the one before: "Rev" is a name, not an id.
    expect(replies[1]).toEqual({ id: 'r2', result: null, error: 'Instância não encontrada: Rev.' });
    expect(replies[2].error).toMatch(/^Ferramenta inválida: vim\./);
    expect(store.getState().workspaces[0].notes).toBeUndefined();
    await settled();
    expect(store.getState().focusRequest).toMatchObject({ id: created.id });
  });

  it('stop a changed instance before applying the change, then tell its views', async () => {
    const store = oneWorkspaceStore([], { dev: { name: 'Dev', tool: 'claude', role: 'Livre', instructions: '', cwd: '/p' } });
    const storage = memoryStorage();
    storage.setItem('kestrova.history.dev', '[]');
    bridge.fake.answer = ({ cmd }) => Promise.resolve(cmd === 'assistant_claim' ? true : null);
    const handle = assistantRequestHandler(store, storage);
    handle(request('r1', 'editar_instancia', { id: 'dev', papel: 'Revisor' }));
    handle(request('r2', 'remover_instancia', { id: 'dev' }));
    await vi.waitFor(() => expect(bridge.fake.commands().filter((cmd) => cmd === 'assistant_reply')).toHaveLength(2));
    expect(bridge.fake.commands()).toEqual([
      'assistant_claim',
      'terminal_close',
      'agent_stop',
      'assistant_reply',
      'assistant_claim',
      'terminal_close',
      'agent_stop',
      'assistant_reply',
    ]);
    expect(store.getState().sessionResets).toEqual({ dev: 1 });
    expect(store.getState().workspaces[0].nodes).toEqual([]);
    expect(storage.getItem('kestrova.history.dev')).toBeNull();
  });
});
