// What the board screen shows besides the board itself: priority labels,
// dates, the workspace's agent instances and who may use the board.
import { isAgentTool } from '../constants';
import type { BoardAccess, InstanceNode, Workspace } from '../model/types';
import { isAgentAuthor, type Author, type Priority } from './types';

export const PRIORITIES: readonly { value: Priority; label: string }[] = [
  { value: 'low', label: 'Baixa' },
  { value: 'medium', label: 'Média' },
  { value: 'high', label: 'Alta' },
];

export const priorityLabel = (priority: string): string =>
  PRIORITIES.find((entry) => entry.value === priority)?.label ?? 'Média';

const DATE = new Intl.DateTimeFormat('pt-BR', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });

export const boardDate = (ms: number): string => DATE.format(new Date(ms));

// The workspace's instances that run an agent tool, in canvas order.
export const agentInstances = (workspace: Workspace): InstanceNode[] =>
  workspace.nodes.filter((node) => isAgentTool(node.data.tool));

// An agent by its instance's current name, or the stored one once the
// instance is gone; anyone else is the user.
export function authorName(author: Author, instances: InstanceNode[]): string {
  if (!isAgentAuthor(author)) return 'Você';
  return instances.find((node) => node.id === author.agent)?.data.name ?? author.name;
}

const without = (ids: string[] | undefined, id: string) => (ids ?? []).filter((entry) => entry !== id);

// Access on adds the instance to the links; off takes it out of the links and
// of the record list.
export function accessWith(access: BoardAccess | undefined, id: string, on: boolean): BoardAccess {
  const links = without(access?.links, id);
  const record = without(access?.record, id);
  return on ? { links: [...links, id], record: access?.record ?? [] } : { links, record };
}

export function recordWith(access: BoardAccess | undefined, id: string, on: boolean): BoardAccess {
  const record = without(access?.record, id);
  return { links: access?.links ?? [], record: on ? [...record, id] : record };
}
