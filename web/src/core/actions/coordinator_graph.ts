// The coordinator graph derived from every workspace at once: one agent per
// instance, one schedule per schedule card, and the links the coordinator may
// drive. The back end replaces its whole configuration with it.
import { accountPool } from '../accounts/account_pool';
import type { Graph } from '../commands/agents';
import { apiCardArgument, dockerCardArgument, logCardArgument } from '../commands/cards';
import { ACCOUNT_AUTO, isAgentTool } from '../constants';
import type { CardBase, CliAccount, InstanceNode, SubAgentSetting, Workspace } from '../model/types';

function subAgentField(setting: SubAgentSetting | undefined): Record<string, unknown> {
  if (!setting?.enabled) return {};
  const { tool, model, effort } = setting;
  return { subAgent: { tool, model, effort } };
}

const links = (card: CardBase, id: string) => card.links.includes(id);

// The cards of the workspace linked to one instance, in the records the back end takes.
function linkedCards(workspace: Workspace, id: string) {
  const linked = <T extends CardBase>(list: T[] | undefined) => (list ?? []).filter((card) => links(card, id));
  return {
    folders: linked(workspace.folders)
      .filter((card) => card.path !== '')
      .map((card) => ({ id: card.id, path: card.path, description: card.description, ...subAgentField(card.subAgent) })),
    databases: linked(workspace.databases)
      .filter((card) => card.alias !== '')
      .map(({ position: _p, links: _l, anchors: _a, subAgent, ...fields }) => ({ ...fields, ...subAgentField(subAgent) })),
    browsers: linked(workspace.browsers).map(({ id, name, url, description }) => ({ id, name, url, description })),
    apis: linked(workspace.apis)
      .filter((card) => card.baseUrl.trim() !== '')
      .map(apiCardArgument),
    logs: linked(workspace.logs).map(logCardArgument),
    dockers: linked(workspace.dockers).map(dockerCardArgument),
    codes: linked(workspace.codes)
      .filter((card) => card.path !== '')
      .map(({ id, name, path, description }) => ({ id, name, path, description })),
  };
}

const NO_CARDS = { folders: [], databases: [], browsers: [], apis: [], logs: [], dockers: [], codes: [] };

function accountFields(account: string | undefined, tool: string, accounts: readonly CliAccount[]) {
  const ofTool = accounts.filter((entry) => entry.tool === tool);
  const choices = accountPool(accounts, tool);
  const chosen = account && account !== ACCOUNT_AUTO ? ofTool.find((entry) => entry.id === account) : undefined;
  return {
    account: chosen?.configDir ?? '',
    accountPool: account === ACCOUNT_AUTO ? choices : [],
    accountChoices: choices,
  };
}

function memoryField(workspace: Workspace, id: string) {
  const memory = workspace.memory;
  const access = memory?.links[id];
  if (!memory || !access) return null;
  return { workspace: memory.workspace, project: memory.project, access, ...subAgentField(memory.subAgent) };
}

function agentConfig(workspace: Workspace, node: InstanceNode, global: string, accounts: readonly CliAccount[]) {
  const { data, id } = node;
  const agent = isAgentTool(data.tool);
  const board = agent && (workspace.board?.links.includes(id) ?? false);
  return {
    id,
    workspaceId: workspace.id,
    name: data.name,
    tool: data.tool,
    cwd: data.cwd,
    role: data.role,
    bypassPermissions: data.bypassPermissions === true,
    leanReads: agent && data.leanReads === true,
    worktree: agent && data.worktree === true,
    freshPerTask: data.freshPerTask ?? null,
    model: data.model ?? '',
    effort: data.effort ?? '',
    ...accountFields(data.account, data.tool, accounts),
    memory: agent ? memoryField(workspace, id) : null,
    ...(agent ? linkedCards(workspace, id) : NO_CARDS),
    board,
    boardRecord: board && (workspace.board?.record?.includes(id) ?? false),
    instructions: [global, workspace.instructions, data.instructions].filter((text) => text !== '').join('\n\n'),
  };
}

function scheduleLinks(workspace: Workspace) {
  return (workspace.schedules ?? []).map((card) => {
    const next = typeof card.next === 'number' ? card.next : 0;
    return { id: card.id, next, enabled: card.enabled === true && next !== 0 };
  });
}

// Interactive terminals are driven by hand: the coordinator never forwards to or from them.
function linkConfigs(workspace: Workspace) {
  const interactive = new Set(
    workspace.nodes.filter((node) => isAgentTool(node.data.tool) && node.data.coordinated !== true).map((node) => node.id),
  );
  return workspace.edges
    .filter((edge) => !interactive.has(edge.source) && !interactive.has(edge.target))
    .map(({ id, source, target, data }) => ({
      id,
      source,
      target,
      mode: data.mode ?? 'manual',
      enabled: data.enabled ?? false,
      instructions: data.instructions ?? '',
      context: data.context ?? '',
      maxRounds: data.maxRounds ?? 3,
    }));
}

export function buildGraph(workspaces: readonly Workspace[], global: string, accounts: readonly CliAccount[]): Graph {
  return {
    agents: workspaces.flatMap((workspace) =>
      workspace.nodes.map((node) => agentConfig(workspace, node, global, accounts)),
    ),
    schedules: workspaces.flatMap(scheduleLinks),
    links: workspaces.flatMap(linkConfigs),
  };
}
