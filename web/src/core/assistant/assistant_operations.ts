// The workspace operations the assistant asks for, run on a copy of the
// workspace list: each answers the assistant and names the side effects the
// shell then carries out. A pure function of its inputs.
import { isAgentTool, LINK_MODE_INSTRUCTIONS, LINK_MODES, toolInfo, type LinkMode } from '../constants';
import { newId } from '../ids';
import { changeClass, dataFromForm, defaultForm, formFromData, type InstanceForm } from '../instance/instance_form';
import { isAutomatic } from '../links/link_rules';
import { cardNodeId, cardPlacement } from '../model/cards';
import { linkWithData } from '../model/link_data';
import type { BrowserCard, CardBase, FolderCard, InstanceData, InstanceNode, LinkEdge, NoteCard, Workspace } from '../model/types';
import { instancePlacement, NEW_INSTANCE_SIZE, workspace_new, workspaceWithoutInstance } from '../model/workspace';
import { shellDisplayName } from '../platform';
import { databaseAddress, databaseCardFromArgs } from './database_request';
import {
  argsOf,
  cardLinks,
  checkFullPermissions,
  checkRole,
  checkTool,
  filledArg,
  flagArg,
  instanceOf,
  numberArg,
  textArg,
  textsArg,
  type Args,
} from './operation_args';
import { workspacesList, workspaceView } from './workspace_view';

export interface AssistantRequest {
  id: string;
  workspace: string;
  action: string;
  args: unknown;
}

export type OperationEffect = { type: 'restart'; id: string } | { type: 'remove'; id: string } | { type: 'stop-browser'; id: string };

export interface OperationOutcome {
  workspaces: Workspace[];
  result: unknown;
  effects: OperationEffect[];
  focus?: string;
}

// What one operation on the target workspace makes of it.
interface Change {
  workspace?: Workspace;
  result: unknown;
  effects?: OperationEffect[];
  focus?: string;
}

const defaultFolder = (workspace: Workspace, home: string) => workspace.cwd || home;

// The fields the assistant may set on an instance, by argument.
function formWith(form: InstanceForm, args: Args): InstanceForm {
  const next = { ...form };
  if (args.ferramenta !== undefined) next.tool = checkTool(args.ferramenta);
  const role = textArg(args, 'papel');
  checkRole(role);
  if (role !== undefined) next.role = role;
  next.instructions = textArg(args, 'instrucoes') ?? next.instructions;
  next.model = textArg(args, 'modelo') ?? next.model;
  next.effort = textArg(args, 'esforco') ?? next.effort;
  next.cwd = textArg(args, 'pasta') ?? next.cwd;
  checkFullPermissions(flagArg(args, 'permissoes_totais'), form.bypassPermissions);
  next.bypassPermissions = flagArg(args, 'permissoes_totais') ?? next.bypassPermissions;
  next.leanReads = flagArg(args, 'leitura_economica') ?? next.leanReads;
  return next;
}

function createInstance(workspace: Workspace, args: Args, home: string): Change {
  const tool = checkTool(args.ferramenta);
  const form = formWith({ ...defaultForm(), tool, cwd: '' }, args);
  const data = { ...dataFromForm(form, defaultFolder(workspace, home)) } as InstanceData;
  data.name =
    filledArg(args, 'nome') ?? (tool === 'shell' ? shellDisplayName(form.shell) : (toolInfo(tool)?.label ?? tool));
  const coordenada = flagArg(args, 'coordenada');
  if (isAgentTool(tool) && coordenada !== undefined) data.coordinated = coordenada;
  const node: InstanceNode = {
    id: newId(),
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: instancePlacement(workspace.nodes.length),
    style: { ...NEW_INSTANCE_SIZE },
    data,
  };
  return { workspace: { ...workspace, nodes: [...workspace.nodes, node] }, result: { id: node.id, nome: data.name }, focus: node.id };
}

function editInstance(workspace: Workspace, args: Args, home: string): Change {
  const node = instanceOf(workspace, textArg(args, 'id'));
  const form = formWith(formFromData(node.data, node.id), args);
  const data: InstanceData = {
    ...node.data,
    ...dataFromForm(form, defaultFolder(workspace, home)),
    name: filledArg(args, 'nome') ?? node.data.name,
  };
  const coordenada = flagArg(args, 'coordenada');
  if (coordenada !== undefined && isAgentTool(data.tool)) data.coordinated = coordenada;
  const kind = changeClass(node.data, data);
  const flowChanged = coordenada !== undefined && coordenada !== (node.data.coordinated === true);
  const nodes = workspace.nodes.map((entry) => (entry.id === node.id ? { ...entry, data } : entry));
  if (kind === 'links') {
    const touches = (edge: LinkEdge) => edge.source === node.id || edge.target === node.id;
    const edges = workspace.edges.map((edge) => (touches(edge) ? linkWithData(edge, { enabled: false }) : edge));
    return {
      workspace: { ...workspace, nodes, edges },
      result: 'Instância atualizada. A sessão foi reiniciada e as ligações dela foram pausadas.',
      effects: [{ type: 'restart', id: node.id }],
    };
  }
  if (kind === 'session' || flowChanged)
    return {
      workspace: { ...workspace, nodes },
      result: 'Instância atualizada. A sessão foi reiniciada.',
      effects: [{ type: 'restart', id: node.id }],
    };
  return { workspace: { ...workspace, nodes }, result: 'Instância atualizada.' };
}

function removeInstance(workspace: Workspace, args: Args): Change {
  const node = instanceOf(workspace, textArg(args, 'id'));
  return {
    workspace: workspaceWithoutInstance(workspace, node.id),
    result: `${node.data.name} removida.`,
    effects: [{ type: 'remove', id: node.id }],
  };
}

const MODE_TEXTS = Object.values(LINK_MODE_INSTRUCTIONS);

function linkInstances(workspace: Workspace, args: Args): Change {
  const source = instanceOf(workspace, textArg(args, 'origem'));
  const target = instanceOf(workspace, textArg(args, 'destino'));
  if (source.id === target.id) throw new Error('A origem e o destino precisam ser instâncias diferentes.');
  const mode = (textArg(args, 'modo') ?? 'manual') as LinkMode;
  if (!LINK_MODES.includes(mode)) throw new Error(`Modo inválido: ${mode}. Use manual, forward, review, audit.`);
  const automatic = isAutomatic(mode);
  if (automatic && !(isAgentTool(source.data.tool) && isAgentTool(target.data.tool)))
    throw new Error('Ligações automáticas exigem instâncias de Claude Code, Codex, OpenCode ou Cursor nas duas pontas.');

  const existing = workspace.edges.find((edge) => edge.source === source.id && edge.target === target.id);
  const edge: LinkEdge = existing ?? {
    id: newId(),
    source: source.id,
    target: target.id,
    type: 'link',
    data: { instructions: '', context: '', maxRounds: 3 },
    label: '',
    animated: false,
  };
  const kept = existing?.data.instructions.trim() ?? '';
  const rounds = numberArg(args, 'max_rodadas');
  const linked = linkWithData(edge, {
    mode,
    enabled: automatic ? (flagArg(args, 'ativa') ?? true) : false,
    instructions: filledArg(args, 'instrucoes') ?? (kept && !MODE_TEXTS.includes(kept) ? kept : LINK_MODE_INSTRUCTIONS[mode]),
    ...(textArg(args, 'contexto') !== undefined ? { context: textArg(args, 'contexto') } : {}),
    ...(rounds !== undefined && rounds > 0 ? { maxRounds: Math.round(rounds) } : {}),
  });
  const coordinate = (node: InstanceNode) =>
    automatic && (node.id === source.id || node.id === target.id) ? { ...node, data: { ...node.data, coordinated: true } } : node;
  return {
    workspace: {
      ...workspace,
      nodes: workspace.nodes.map(coordinate),
      edges: existing ? workspace.edges.map((entry) => (entry.id === edge.id ? linked : entry)) : [...workspace.edges, linked],
    },
    result: {
      id: linked.id,
      ligacao: `${source.data.name} → ${target.data.name}`,
      modo: mode,
      ativa: linked.data.enabled === true,
    },
  };
}

function removeLink(workspace: Workspace, args: Args): Change {
  const id = textArg(args, 'id');
  if (!workspace.edges.some((edge) => edge.id === id)) throw new Error(`Ligação não encontrada: ${id}.`);
  return { workspace: { ...workspace, edges: workspace.edges.filter((edge) => edge.id !== id) }, result: 'Ligação removida.' };
}

// The card lists within the assistant's reach, in lookup order.
const CARD_LISTS = ['folders', 'databases', 'browsers', 'notes'] as const;
type AssistantList = (typeof CARD_LISTS)[number];

function cardOf(workspace: Workspace, id: string | undefined): { list: AssistantList; card: CardBase } {
  for (const list of CARD_LISTS) {
    const card = ((workspace[list] ?? []) as CardBase[]).find((entry) => entry.id === id);
    if (card) return { list, card };
  }
  throw new Error(`Card não encontrado: ${id}.`);
}

const withCard = (workspace: Workspace, list: AssistantList, change: (cards: CardBase[]) => CardBase[]): Workspace => ({
  ...workspace,
  [list]: change((workspace[list] ?? []) as CardBase[]),
});

function addCard(workspace: Workspace, list: AssistantList, card: CardBase, result: unknown): Change {
  return { workspace: withCard(workspace, list, (cards) => [...cards, card]), result, focus: cardNodeId(list, card.id) };
}

function relinkCard(workspace: Workspace, args: Args, link: boolean): Change {
  const { list, card } = cardOf(workspace, textArg(args, 'card'));
  if (list === 'notes') throw new Error('Notas são pessoais e não são ligadas a instâncias.');
  const instance = textArg(args, 'instancia');
  const links = link
    ? [...new Set([...card.links, ...cardLinks(workspace, [instance ?? ''])])]
    : (instanceOf(workspace, instance), card.links.filter((id) => id !== instance));
  return {
    workspace: withCard(workspace, list, (cards) => cards.map((entry) => (entry.id === card.id ? { ...entry, links } : entry))),
    result: link ? 'Card ligado.' : 'Card desligado.',
  };
}

function removeCard(workspace: Workspace, args: Args): Change {
  const { list, card } = cardOf(workspace, textArg(args, 'card'));
  return {
    workspace: withCard(workspace, list, (cards) => cards.filter((entry) => entry.id !== card.id)),
    result: 'Card removido.',
    effects: list === 'browsers' ? [{ type: 'stop-browser', id: card.id }] : [],
  };
}

function editWorkspace(workspace: Workspace, args: Args): Change {
  const name = filledArg(args, 'nome') ?? workspace.name;
  const cwd = filledArg(args, 'pasta') ?? workspace.cwd;
  const instructions = textArg(args, 'instrucoes') ?? workspace.instructions;
  if (name === workspace.name && cwd === workspace.cwd && instructions === workspace.instructions)
    throw new Error('Nada a mudar: o workspace já tem esse nome, essa pasta e essas regras. Informe nome, pasta ou instrucoes com um valor novo.');
  return { workspace: { ...workspace, name, cwd, instructions }, result: 'Workspace atualizado.' };
}

type Operation = (workspace: Workspace, args: Args, home: string) => Change;

const OPERATIONS: Record<string, Operation> = {
  ver_workspace: (workspace) => ({ result: workspaceView(workspace) }),
  editar_workspace: editWorkspace,
  criar_instancia: createInstance,
  editar_instancia: editInstance,
  remover_instancia: removeInstance,
  ligar_instancias: linkInstances,
  remover_ligacao: removeLink,
  criar_banco: (workspace, args) => {
    const card = databaseCardFromArgs(workspace, args);
    return addCard(workspace, 'databases', card, {
      id: card.id,
      alias: card.alias,
      tipo: card.engine,
      conexao: databaseAddress(card),
      escrita: card.write,
      ligado_a: card.links.length,
    });
  },
  criar_arquivos: (workspace, args) => {
    const path = filledArg(args, 'caminho');
    if (!path) throw new Error('Informe o caminho do arquivo ou pasta.');
    const card: FolderCard = {
      id: newId(),
      position: cardPlacement(workspace, 'folders'),
      path,
      description: textArg(args, 'descricao') ?? '',
      links: cardLinks(workspace, textsArg(args, 'ligar_a')),
    };
    return addCard(workspace, 'folders', card, { id: card.id, caminho: path, ligado_a: card.links.length });
  },
  criar_navegador: (workspace, args) => {
    const card: BrowserCard = {
      id: newId(),
      position: cardPlacement(workspace, 'browsers'),
      size: { width: 640, height: 460 },
      name: filledArg(args, 'nome') ?? 'app',
      url: filledArg(args, 'url') ?? '',
      description: textArg(args, 'descricao') ?? '',
      links: cardLinks(workspace, textsArg(args, 'ligar_a')),
    };
    return addCard(workspace, 'browsers', card, { id: card.id, nome: card.name, ligado_a: card.links.length });
  },
  criar_nota: (workspace, args) => {
    const card: NoteCard = {
      id: newId(),
      position: cardPlacement(workspace, 'notes'),
      title: textArg(args, 'titulo') ?? '',
      body: textArg(args, 'texto') ?? '',
      links: [],
    };
    return addCard(workspace, 'notes', card, { id: card.id });
  },
  ligar_card: (workspace, args) => relinkCard(workspace, args, true),
  desligar_card: (workspace, args) => relinkCard(workspace, args, false),
  remover_card: removeCard,
};

export function assistant_operation_run(workspaces: Workspace[], request: AssistantRequest, home: string): OperationOutcome {
  const args = argsOf(request.args);
  if (request.action === 'listar_workspaces')
    return { workspaces, result: workspacesList(workspaces, request.workspace), effects: [] };
  if (request.action === 'criar_workspace') {
    const name = filledArg(args, 'nome');
    if (!name) throw new Error('Dê um nome ao workspace.');
    const workspace = { ...workspace_new(name, filledArg(args, 'pasta') ?? home), instructions: textArg(args, 'instrucoes') ?? '' };
    return { workspaces: [...workspaces, workspace], result: { id: workspace.id, nome: name, pasta: workspace.cwd }, effects: [] };
  }
  const targetId = filledArg(args, 'workspace') ? (textArg(args, 'workspace') as string) : request.workspace;
  const target = workspaces.find((workspace) => workspace.id === targetId);
  if (!target) throw new Error(`Workspace não encontrado: ${targetId}.`);
  const operation = Object.hasOwn(OPERATIONS, request.action) ? OPERATIONS[request.action] : undefined;
  if (!operation) throw new Error(`Ação desconhecida: ${request.action}.`);
  const change = operation(target, args, home);
  return {
    workspaces: change.workspace ? workspaces.map((workspace) => (workspace.id === target.id ? change.workspace! : workspace)) : workspaces,
    result: change.result,
    effects: change.effects ?? [],
    focus: change.focus,
  };
}
