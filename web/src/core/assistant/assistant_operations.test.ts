import { describe, expect, it } from 'vitest';
import type { DatabaseCard, InstanceData, InstanceNode, LinkEdge, Workspace } from '../model/types';
import { assistant_operation_run, type OperationOutcome } from './assistant_operations';

const HOME = '/home/ana';

const instance = (id: string, data: Partial<InstanceData> = {}, x = 0): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x, y: 0 },
  data: { name: id, tool: 'claude', role: 'Livre', instructions: '', cwd: '/p', ...data },
});

const workspaceWith = (extra: Partial<Workspace> = {}): Workspace => ({
  id: 'w1',
  name: 'Loja',
  cwd: '/p',
  instructions: '',
  nodes: [],
  edges: [],
  ...extra,
});

const run = (workspaces: Workspace[], action: string, args: unknown = {}, workspace = 'w1'): OperationOutcome =>
  assistant_operation_run(workspaces, { id: 'r1', workspace, action, args }, HOME);
const target = (outcome: OperationOutcome, id = 'w1') => outcome.workspaces.find((w) => w.id === id)!;

const NOTHING_TO_CHANGE =
  'Nada a mudar: o workspace já tem esse nome, essa pasta e essas regras. Informe nome, pasta ou instrucoes com um valor novo.';

describe('failures: a message and no change', () => {
  const base = workspaceWith({
    nodes: [instance('dev'), instance('rev', { tool: 'codex' }), instance('sh', { tool: 'shell', name: 'Bash' }), instance('full', { bypassPermissions: true })],
    notes: [{ id: 'n1', position: { x: 0, y: 0 }, links: [], title: 'n', body: '' }],
    apis: [{ id: 'api1', position: { x: 0, y: 0 }, links: [] } as never],
    databases: [{ id: 'db1', alias: 'loja', position: { x: 0, y: 0 }, links: [] } as unknown as DatabaseCard],
  });
  it.each([
    ['unknown workspace', 'ver_workspace', { workspace: 'w9' }, 'Workspace não encontrado: w9.'],
    ['unknown action', 'apagar_tudo', {}, 'Ação desconhecida: apagar_tudo.'],
    ['inherited name is no action', 'toString', {}, 'Ação desconhecida: toString.'],
    ['workspace without a name', 'criar_workspace', { nome: '  ' }, 'Dê um nome ao workspace.'],
    ['workspace edit that names nothing', 'editar_workspace', {}, NOTHING_TO_CHANGE],
    ['workspace edit with blank name and folder', 'editar_workspace', { nome: ' ', pasta: '' }, NOTHING_TO_CHANGE],
    ['workspace edit to what it already is', 'editar_workspace', { nome: 'Loja', pasta: '/p', instrucoes: '' }, NOTHING_TO_CHANGE],
    ['tool missing', 'criar_instancia', {}, 'Ferramenta inválida: undefined. Use claude, codex, opencode, cursor ou shell.'],
    ['tool unknown', 'criar_instancia', { ferramenta: 'vim' }, 'Ferramenta inválida: vim. Use claude, codex, opencode, cursor ou shell.'],
    ['role unknown', 'criar_instancia', { ferramenta: 'claude', papel: 'Chefe' }, 'Papel inválido: Chefe. Use Desenvolvedor, Revisor, Testador, Livre.'],
    [
      'full permissions on creation',
      'criar_instancia',
      { ferramenta: 'claude', permissoes_totais: true },
      'Permissões totais só podem ser ativadas pelo usuário, nas configurações da instância. Crie ou mantenha a instância sem elas e avise o usuário.',
    ],
    [
      'full permissions on an edit',
      'editar_instancia',
      { id: 'dev', permissoes_totais: true },
      'Permissões totais só podem ser ativadas pelo usuário, nas configurações da instância. Crie ou mantenha a instância sem elas e avise o usuário.',
    ],
    ['edit of a missing instance', 'editar_instancia', { id: 'x' }, 'Instância não encontrada: x.'],
    ['removal of a missing instance', 'remover_instancia', { id: 'x' }, 'Instância não encontrada: x.'],
    ['link to itself', 'ligar_instancias', { origem: 'dev', destino: 'dev' }, 'A origem e o destino precisam ser instâncias diferentes.'],
    ['link mode unknown', 'ligar_instancias', { origem: 'dev', destino: 'rev', modo: 'x' }, 'Modo inválido: x. Use manual, forward, review, audit.'],
    [
      'review with a shell',
      'ligar_instancias',
      { origem: 'dev', destino: 'sh', modo: 'review' },
      'Ligações automáticas exigem instâncias de Claude Code, Codex, OpenCode ou Cursor nas duas pontas.',
    ],
    ['unknown link', 'remover_ligacao', { id: 'l9' }, 'Ligação não encontrada: l9.'],
    ['alias with a blank', 'criar_banco', { alias: 'a b' }, 'O alias precisa ter só letras, números, hífen ou sublinhado.'],
    ['alias taken', 'criar_banco', { alias: 'loja' }, 'Já existe um banco com o alias loja.'],
    ['URL that does not parse', 'criar_banco', { alias: 'x', url: 'nada' }, 'URL de conexão inválida.'],
    ['redis URL', 'criar_banco', { alias: 'x', url: 'redis://localhost:6379' }, 'A URL precisa começar com postgresql:// ou mysql://.'],
    ['port out of range', 'criar_banco', { alias: 'x', porta: 70000 }, 'Porta inválida: use um número inteiro de 1 a 65535.'],
    ['engine unknown', 'criar_banco', { alias: 'x', tipo: 'oracle' }, 'O tipo precisa ser postgres, mysql, sqlite ou redis.'],
    ['SQLite by a bare name', 'criar_banco', { alias: 'x', tipo: 'sqlite', arquivo: 'app.db' }, 'Informe o caminho absoluto do arquivo SQLite.'],
    [
      'card linked to a terminal',
      'criar_arquivos',
      { caminho: '/docs', ligar_a: ['sh'] },
      'Bash é um terminal: cards são ligados só a instâncias de Claude Code, Codex, OpenCode ou Cursor.',
    ],
    ['folder card without a path', 'criar_arquivos', { caminho: ' ' }, 'Informe o caminho do arquivo ou pasta.'],
    ['card of another kind', 'ligar_card', { card: 'api1', instancia: 'dev' }, 'Card não encontrado: api1.'],
    ['note linked', 'ligar_card', { card: 'n1', instancia: 'dev' }, 'Notas são pessoais e não são ligadas a instâncias.'],
    ['note unlinked', 'desligar_card', { card: 'n1', instancia: 'dev' }, 'Notas são pessoais e não são ligadas a instâncias.'],
  ])('%s', (_label, action, args, message) => {
    const workspaces = [base];
    expect(() => run(workspaces, action, args)).toThrow(message);
    expect(workspaces).toEqual([base]);
  });
});

describe('workspaces', () => {
  it('lists them, creates one and edits the target', () => {
    const other = workspaceWith({ id: 'w2', name: 'Outro', nodes: [instance('a')] });
    expect(run([workspaceWith(), other], 'listar_workspaces').result).toEqual([
      { id: 'w1', nome: 'Loja', pasta: '/p', instancias: 0, deste_chat: true },
      { id: 'w2', nome: 'Outro', pasta: '/p', instancias: 1, deste_chat: false },
    ]);
    const created = run([workspaceWith()], 'criar_workspace', { nome: ' Nova ', instrucoes: 'Use pt-BR' });
    expect(created.workspaces[1]).toMatchObject({ name: 'Nova', cwd: HOME, instructions: 'Use pt-BR', nodes: [], edges: [] });
    expect(created.result).toEqual({ id: created.workspaces[1].id, nome: 'Nova', pasta: HOME });

    const edited = run([workspaceWith(), other], 'editar_workspace', { workspace: 'w2', nome: ' ', pasta: '/q', instrucoes: '' });
    expect(edited.result).toBe('Workspace atualizado.');
    expect(target(edited, 'w2')).toMatchObject({ name: 'Outro', cwd: '/q', instructions: '' });
    expect(target(edited)).toBe(edited.workspaces[0]);
  });
});

describe('instances', () => {
  it('places new instances on the grid, named after their tool, and focuses them', () => {
    let workspaces = [workspaceWith({ cwd: '' })];
    const names: string[] = [];
    for (const tool of ['claude', 'shell', 'codex']) {
      const outcome = run(workspaces, 'criar_instancia', { ferramenta: tool });
      workspaces = outcome.workspaces;
      const node = target(outcome).nodes.at(-1)!;
      expect(outcome.focus).toBe(node.id);
      expect(outcome.result).toEqual({ id: node.id, nome: node.data.name });
      names.push(node.data.name);
    }
    const [first, , third] = workspaces[0].nodes;
    expect(first.position).toEqual({ x: 70, y: 100 });
    expect(third.position).toEqual({ x: 70, y: 580 });
    expect(first.style).toEqual({ width: 660, height: 430 });
    expect(first.data).toMatchObject({ tool: 'claude', role: 'Livre', cwd: HOME, bypassPermissions: false });
    expect(first.data.coordinated).toBeUndefined();
    expect(names[0]).toBe('Claude Code');
    expect(names[2]).toBe('Codex CLI');
  });

  it('takes the given fields; agent-only ones stay off a shell', () => {
    const outcome = run([workspaceWith()], 'criar_instancia', {
      ferramenta: 'shell',
      nome: 'Build',
      modelo: 'x',
      leitura_economica: true,
      coordenada: true,
      pasta: '/b',
    });
    expect(target(outcome).nodes[0].data).toMatchObject({ name: 'Build', model: '', leanReads: false, cwd: '/b' });
    expect(target(outcome).nodes[0].data.coordinated).toBeUndefined();
  });

  const edited = (data: Partial<InstanceData>, args: object) => {
    const edges: LinkEdge[] = [
      { id: 'l1', source: 'dev', target: 'rev', type: 'link', data: { mode: 'review', enabled: true, instructions: 'x', context: '', maxRounds: 3 }, label: '', animated: true },
    ];
    const workspace = workspaceWith({ nodes: [instance('dev', { coordinated: true, ...data }), instance('rev')], edges });
    return run([workspace], 'editar_instancia', { id: 'dev', ...args });
  };

  it.each([
    ['model only', {}, { modelo: 'opus' }, 'Instância atualizada.', false, true],
    ['role', {}, { papel: 'Revisor' }, 'Instância atualizada. A sessão foi reiniciada e as ligações dela foram pausadas.', true, false],
    ['coordination flag', {}, { coordenada: false }, 'Instância atualizada. A sessão foi reiniciada.', true, true],
    ['full permissions off', { bypassPermissions: true }, { permissoes_totais: false }, 'Instância atualizada. A sessão foi reiniciada.', true, true],
  ])('an edit of the %s', (_label, data, args, result, restarts, linkOn) => {
    const outcome = edited(data, args);
    expect(outcome.result).toBe(result);
    expect(outcome.effects).toEqual(restarts ? [{ type: 'restart', id: 'dev' }] : []);
    expect(target(outcome).edges[0].data.enabled).toBe(linkOn);
    if (!linkOn) expect(target(outcome).edges[0].label).toBe('revisão · pausado');
  });

  it('removes an instance with every reference to it', () => {
    const workspace = workspaceWith({
      nodes: [instance('dev', { name: 'Dev' }), instance('rev')],
      edges: [{ id: 'l1', source: 'dev', target: 'rev', type: 'link', data: { instructions: '', context: '', maxRounds: 3 }, label: '', animated: false }],
      folders: [{ id: 'f1', position: { x: 0, y: 0 }, links: ['dev', 'rev'], path: '/d', description: '' }],
      memory: { position: { x: 0, y: 0 }, workspace: 'w', project: 'p', links: { dev: 'read' } },
    });
    const outcome = run([workspace], 'remover_instancia', { id: 'dev' });
    expect(outcome.result).toBe('Dev removida.');
    expect(outcome.effects).toEqual([{ type: 'remove', id: 'dev' }]);
    const after = target(outcome);
    expect(after.nodes.map((n) => n.id)).toEqual(['rev']);
    expect(after.edges).toEqual([]);
    expect(after.folders![0].links).toEqual(['rev']);
    expect(after.memory!.links).toEqual({});
  });
});

describe('links', () => {
  const workspace = workspaceWith({ nodes: [instance('dev', { name: 'Dev' }), instance('rev', { name: 'Rev', tool: 'codex' }), instance('sh', { tool: 'shell' })] });

  it('a review link is made active between two agents, which become coordinated', () => {
    const outcome = run([workspace], 'ligar_instancias', { origem: 'dev', destino: 'rev', modo: 'review', max_rodadas: 4.6 });
    const link = target(outcome).edges[0];
    expect(outcome.result).toEqual({ id: link.id, ligacao: 'Dev → Rev', modo: 'review', ativa: true });
    expect(link).toMatchObject({ source: 'dev', target: 'rev', type: 'link', label: 'revisão · auto', animated: true });
    expect(link.data).toEqual({ mode: 'review', enabled: true, instructions: 'Revise a implementação e aponte as correções necessárias.', context: '', maxRounds: 5 });
    expect(target(outcome).nodes.filter((n) => n.data.coordinated).map((n) => n.id)).toEqual(['dev', 'rev']);
  });

  it('a manual link to a shell is made inactive', () => {
    const outcome = run([workspace], 'ligar_instancias', { origem: 'dev', destino: 'sh', ativa: true });
    expect(outcome.result).toMatchObject({ modo: 'manual', ativa: false });
  });

  it('the same direction updates the link, the other makes a second one', () => {
    const first = run([workspace], 'ligar_instancias', { origem: 'dev', destino: 'rev', modo: 'forward', instrucoes: 'Siga', ativa: false });
    const again = run(first.workspaces, 'ligar_instancias', { origem: 'dev', destino: 'rev', modo: 'audit', contexto: 'c' });
    const edges = target(again).edges;
    expect(edges).toHaveLength(1);
    expect(edges[0].data).toMatchObject({ mode: 'audit', enabled: true, instructions: 'Siga', context: 'c' });
    const back = run(again.workspaces, 'ligar_instancias', { origem: 'rev', destino: 'dev' });
    expect(target(back).edges).toHaveLength(2);
    const removed = run(back.workspaces, 'remover_ligacao', { id: edges[0].id });
    expect(removed.result).toBe('Ligação removida.');
    expect(target(removed).edges.map((e) => e.source)).toEqual(['rev']);
  });
});

describe('cards', () => {
  const workspace = workspaceWith({ nodes: [instance('dev', {}, -100), instance('rev', { tool: 'codex' })] });

  it('a PostgreSQL card takes its connection from the URL, the explicit port winning', () => {
    const outcome = run([workspace], 'criar_banco', {
      alias: 'loja',
      url: 'postgresql://ana:s%40nha@db.local:5433/vendas',
      ligar_a: ['dev', 'dev', 'rev'],
    });
    const card = target(outcome).databases![0];
    expect(card).toMatchObject({ engine: 'postgres', host: 'db.local', port: 5433, database: 'vendas', user: 'ana', password: 's@nha', write: false, production: false, links: ['dev', 'rev'] });
    expect(card.position).toEqual({ x: -100 - 50 - 280, y: 120 });
    expect(outcome.result).toEqual({ id: card.id, alias: 'loja', tipo: 'postgres', conexao: 'ana@db.local:5433/vendas', escrita: false, ligado_a: 2 });
    expect(outcome.focus).toBe(`database:${card.id}`);
    const explicit = run([workspace], 'criar_banco', { alias: 'b', url: 'mysql://u@h:3307/d', porta: 3308 });
    expect(target(explicit).databases![0]).toMatchObject({ engine: 'mysql', port: 3308 });
  });

  it('an SQLite card takes an absolute path, with a drive letter too', () => {
    const outcome = run([workspace], 'criar_banco', { alias: 'x', tipo: 'sqlite', arquivo: 'C:/dados/app.db', host: 'h' });
    expect(target(outcome).databases![0]).toMatchObject({ host: '', port: 0, database: 'C:/dados/app.db', user: '', password: '' });
    expect(outcome.result).toMatchObject({ conexao: 'C:/dados/app.db' });
  });

  it('new cards stack below the existing ones', () => {
    const folders = run([workspace], 'criar_arquivos', { caminho: ' /docs ', descricao: 'Docs' });
    const browser = run(folders.workspaces, 'criar_navegador', { url: 'http://localhost:5173', ligar_a: ['rev'] });
    const note = run(browser.workspaces, 'criar_nota', { titulo: 'Lembrete' });
    const after = target(note);
    expect(after.folders![0]).toMatchObject({ path: '/docs', description: 'Docs', position: { x: -430, y: 120 } });
    expect(after.browsers![0]).toMatchObject({ name: 'app', size: { width: 640, height: 460 }, position: { x: -790, y: 430 }, links: ['rev'] });
    expect(after.notes![0]).toMatchObject({ title: 'Lembrete', body: '', links: [], position: { y: 930 } });
    expect(note.focus).toBe(`note:${after.notes![0].id}`);
  });

  it('links, unlinks and removes cards; a removed browser stops', () => {
    const made = run([workspace], 'criar_navegador', { nome: 'App' });
    const id = target(made).browsers![0].id;
    const linked = run(run(made.workspaces, 'ligar_card', { card: id, instancia: 'dev' }).workspaces, 'ligar_card', { card: id, instancia: 'dev' });
    expect(target(linked).browsers![0].links).toEqual(['dev']);
    const unlinked = run(linked.workspaces, 'desligar_card', { card: id, instancia: 'dev' });
    expect(unlinked.result).toBe('Card desligado.');
    expect(target(unlinked).browsers![0].links).toEqual([]);
    const removed = run(unlinked.workspaces, 'remover_card', { card: id });
    expect(removed).toMatchObject({ result: 'Card removido.', effects: [{ type: 'stop-browser', id }] });
    expect(target(removed).browsers).toEqual([]);
  });
});

describe('the workspace view', () => {
  it('shows instances, links and cards with linked names, never a password', () => {
    const workspace = workspaceWith({
      instructions: 'Regras',
      nodes: [instance('dev', { name: 'Dev', model: 'opus', coordinated: true })],
      databases: [{ id: 'db1', position: { x: 0, y: 0 }, links: ['dev', 'gone'], alias: 'loja', host: 'h', port: 5432, database: 'd', user: 'u', password: 'segredo', write: false, production: true, description: '' }],
      memory: { position: { x: 0, y: 0 }, workspace: 'ws', project: 'proj', links: { dev: 'write' } },
    });
    const view = run([workspace], 'ver_workspace').result as Record<string, unknown>;
    expect(JSON.stringify(view)).not.toContain('segredo');
    expect(view).toMatchObject({
      id: 'w1',
      nome: 'Loja',
      pasta: '/p',
      regras: 'Regras',
      instancias: [{ id: 'dev', nome: 'Dev', ferramenta: 'claude', modelo: 'opus', coordenada: true, permissoes_totais: false }],
      ligacoes: [],
      bancos: [{ id: 'db1', tipo: 'postgres', producao: true, ligado_a: [{ id: 'dev', nome: 'Dev' }, { id: 'gone', nome: 'gone' }] }],
      arquivos: [],
      navegadores: [],
      notas: [],
      memoria: { projeto: 'ws/proj', ligado_a: [{ id: 'dev', nome: 'Dev' }] },
    });
  });
});
