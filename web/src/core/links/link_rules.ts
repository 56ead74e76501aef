// The rules of links between instances: drawing one, changing its settings,
// inverting it, and the warnings about the roles at its ends.
import { isAgentTool, LINK_MODE_INSTRUCTIONS, LINK_MODES, type LinkMode } from '../constants';
import { linkWithData, newLinkData } from '../model/link_data';
import type { InstanceData, LinkData, LinkEdge } from '../model/types';

// A link drawn on the canvas, from one instance's handle to another's.
export interface Connection {
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
}

export type AutomaticMode = Exclude<LinkMode, 'manual'>;

export const isAutomatic = (mode: LinkMode | undefined): mode is AutomaticMode =>
  mode === 'forward' || mode === 'audit' || mode === 'review';

// The coordinator only automates links between two agent tools.
export const automationAllowed = (source?: InstanceData, target?: InstanceData): boolean =>
  Boolean(source && target && isAgentTool(source.tool) && isAgentTool(target.tool));

// The links after a connection is drawn and the link it selects (none for a
// connection from an instance to itself). A second connection in the same
// direction only moves the existing link's handles.
export function connectedLinks(
  edges: LinkEdge[],
  connection: Connection,
  id: string,
): { edges: LinkEdge[]; selected: string | null } {
  const { source, target } = connection;
  if (source === target) return { edges, selected: null };
  const sourceHandle = connection.sourceHandle ?? 'right';
  const targetHandle = connection.targetHandle ?? 'left';
  const existing = edges.find((edge) => edge.source === source && edge.target === target);
  if (existing) {
    const moved = { ...existing, sourceHandle, targetHandle };
    return { edges: edges.map((edge) => (edge === existing ? moved : edge)), selected: existing.id };
  }
  const link = linkWithData({ id, source, target, sourceHandle, targetHandle, type: 'link', data: newLinkData() } as LinkEdge, {});
  return { edges: [...edges, link], selected: id };
}

const DEFAULT_INSTRUCTIONS = new Set(LINK_MODES.map((mode) => LINK_MODE_INSTRUCTIONS[mode]));

// A link changed by `patch` and the ends that switch to coordinated sessions.
// A new mode brings its default instructions unless the user wrote their own.
export function changedLink(
  edge: LinkEdge,
  patch: Partial<LinkData>,
  ends: { source?: InstanceData; target?: InstanceData },
): { edge: LinkEdge; coordinated: string[] } {
  let change = patch;
  if (patch.mode && patch.instructions === undefined) {
    const current = (edge.data?.instructions ?? '').trim();
    if (!current || DEFAULT_INSTRUCTIONS.has(current)) change = { ...patch, instructions: LINK_MODE_INSTRUCTIONS[patch.mode] };
  }
  const switches = isAutomatic(patch.mode) || patch.enabled === true;
  const agentEnds = [
    { id: edge.source, data: ends.source },
    { id: edge.target, data: ends.target },
  ].filter((end) => switches && end.data && isAgentTool(end.data.tool));
  const coordinated = agentEnds.map((end) => end.id);
  return { edge: linkWithData(edge, change), coordinated };
}

// Source and target swap places and handles; the link pauses.
export function invertedLink(edge: LinkEdge): LinkEdge {
  const swapped = {
    ...edge,
    source: edge.target,
    target: edge.source,
    sourceHandle: edge.targetHandle ?? 'left',
    targetHandle: edge.sourceHandle ?? 'right',
  };
  return linkWithData(swapped, { enabled: false });
}

// A Revisor that may bypass permissions can edit after all.
const readOnly = (data: InstanceData) => data.role === 'Revisor' && !data.bypassPermissions;

// The warning about roles that cannot do what the link's mode asks of them.
export function roleWarning(mode: LinkMode | undefined, source?: InstanceData, target?: InstanceData): string | null {
  if (!isAutomatic(mode) || !source || !target) return null;
  if (mode === 'audit' && readOnly(target))
    return `${target.name} é Revisor (somente leitura) e não consegue aplicar as correções da auditoria. Inverta a ligação ou mude o papel dele.`;
  if (mode === 'review' && readOnly(source))
    return `Na revisão, a origem implementa e o destino revisa. ${source.name} é Revisor (somente leitura): inverta a ligação ou use Auditar.`;
  if (mode === 'review' && target.role === 'Desenvolvedor' && source.role !== 'Desenvolvedor')
    return `${target.name} é Desenvolvedor e vai revisar o trabalho de ${source.name}. Para o desenvolvedor corrigir o que a origem encontrar, use Auditar.`;
  return null;
}
