// Ready-made teams a new workspace can start from.
import { newId } from '../ids';
import { defaultShell, shellDisplayName } from '../platform';
import { linkLabel } from './link_data';
import { LINK_MODE_INSTRUCTIONS } from '../constants';
import type { ChatCard, InstanceNode, LinkEdge, Workspace } from './types';
import { instancePlacement, NEW_INSTANCE_SIZE } from './workspace';

const DEVELOPER = 'Implemente o que for pedido seguindo os padrões do projeto e relate o que mudou.';
const REVIEWER = 'Revise as mudanças apontando bugs, riscos e o que falta. Não altere arquivos.';

interface Seat {
  // A terminal seat without a name takes its shell's.
  name?: string;
  tool: string;
  role: string;
  instructions: string;
}

export interface WorkspaceTemplate {
  id: string;
  label: string;
  description: string;
  seats: Seat[];
  // Seat positions, the reviewed seat first.
  reviews?: [number, number][];
  // Seat positions that join one group chat.
  chat?: number[];
}

const dev = (name: string): Seat => ({ name, tool: 'claude', role: 'Desenvolvedor', instructions: DEVELOPER });
const reviewer: Seat = { name: 'Revisor', tool: 'claude', role: 'Revisor', instructions: REVIEWER };

export const WORKSPACE_TEMPLATES: readonly WorkspaceTemplate[] = [
  {
    id: 'dev-revisor',
    label: 'Dev + Revisor',
    description: 'Um desenvolvedor e um revisor que revisa cada entrega',
    seats: [dev('Dev'), reviewer],
    reviews: [[0, 1]],
  },
  {
    id: 'dev-terminal',
    label: 'Dev + Terminal',
    description: 'Um desenvolvedor e um terminal para rodar o projeto',
    seats: [dev('Dev'), { tool: 'shell', role: 'Livre', instructions: '' }],
  },
  {
    id: 'time-chat',
    label: 'Time no chat',
    description: 'Dois desenvolvedores e um revisor conversando num chat',
    seats: [dev('Dev 1'), dev('Dev 2'), reviewer],
    chat: [0, 1, 2],
  },
];

const TEMPLATE_PREFIX = 'template:';

export const templateOptionValue = (template: WorkspaceTemplate) => TEMPLATE_PREFIX + template.id;

export function template_find(value: string): WorkspaceTemplate | undefined {
  if (!value.startsWith(TEMPLATE_PREFIX)) return undefined;
  return WORKSPACE_TEMPLATES.find((template) => template.id === value.slice(TEMPLATE_PREFIX.length));
}

export function workspace_from_template(template: WorkspaceTemplate, name: string, folder: string): Workspace {
  const nodes: InstanceNode[] = template.seats.map((seat, index) => ({
    id: newId(),
    type: 'terminal',
    dragHandle: '.terminal-drag',
    // With a chat the seats stack in one column right of it.
    position: template.chat ? { x: 600, y: 100 + index * 480 } : instancePlacement(index),
    style: { ...NEW_INSTANCE_SIZE },
    data: {
      name: seat.name ?? shellDisplayName(defaultShell()),
      tool: seat.tool,
      shell: defaultShell(),
      role: seat.role,
      instructions: seat.instructions,
      startupCommand: '',
      offerPr: true,
      model: '',
      effort: '',
      cwd: folder,
      account: '',
    },
  }));
  const edges: LinkEdge[] = (template.reviews ?? []).map(([source, target]) => {
    const data = { mode: 'review' as const, enabled: true, instructions: LINK_MODE_INSTRUCTIONS.review, context: '', maxRounds: 3 };
    return {
      id: newId(),
      source: nodes[source].id,
      target: nodes[target].id,
      sourceHandle: 'right',
      targetHandle: 'left',
      type: 'link',
      data,
      ...linkLabel(data),
    };
  });
  const workspace: Workspace = { id: newId(), name, cwd: folder, instructions: '', nodes, edges };
  if (template.chat) {
    const chat: ChatCard = {
      id: newId(),
      position: { x: 70, y: 100 },
      size: { width: 480, height: 620 },
      name: 'Chat',
      links: template.chat.map((seat) => nodes[seat].id),
      messages: [],
    };
    workspace.chats = [chat];
  }
  return workspace;
}
