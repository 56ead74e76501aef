// The interface's shared constants: roles, tools, link modes, database engines
// and note colours.

export const ROLES = ['Desenvolvedor', 'Revisor', 'Testador', 'Livre'] as const;
export type Role = (typeof ROLES)[number];

// Instances with these roles start each task in a fresh conversation unless the
// user chose otherwise.
export const REVIEW_ROLES: readonly Role[] = ['Revisor', 'Testador'];

export const TOOLS = [
  { id: 'shell', label: 'Terminal', short: '>_', color: '#bbd0ed' },
  { id: 'claude', label: 'Claude Code', short: 'CC', color: '#e69b77' },
  { id: 'codex', label: 'Codex CLI', short: 'CX', color: '#55d4b3' },
  { id: 'opencode', label: 'OpenCode', short: 'OC', color: '#a9a0ff' },
  { id: 'cursor', label: 'Cursor', short: 'CR', color: '#f2c46d' },
] as const;
export type Tool = (typeof TOOLS)[number]['id'];
export type ToolInfo = (typeof TOOLS)[number];

// Only these run coordinated sessions, take cards, memory and the board, and
// enter the coordinator graph as agents.
export const AGENT_TOOLS: readonly Tool[] = ['claude', 'codex', 'opencode', 'cursor'];

export function isAgentTool(tool: string): boolean {
  return (AGENT_TOOLS as readonly string[]).includes(tool);
}

export function toolInfo(tool: string): ToolInfo | undefined {
  return TOOLS.find((entry) => entry.id === tool);
}

// The account value that rotates over every saved account of the tool.
export const ACCOUNT_AUTO = 'auto';

export const LINK_MODES = ['manual', 'forward', 'audit', 'review'] as const;
export type LinkMode = (typeof LINK_MODES)[number];

export const LINK_MODE_INSTRUCTIONS: Record<LinkMode, string> = {
  manual: 'Analise o contexto recebido e responda com seus apontamentos.',
  forward: 'Continue a partir da resposta da instância anterior.',
  audit: 'Implemente as correções apontadas pela auditoria e relate o que mudou.',
  review: 'Revise a implementação e aponte as correções necessárias.',
};

// The word an automatic link shows before "auto" or "pausado".
export const LINK_MODE_LABELS: Record<Exclude<LinkMode, 'manual'>, string> = {
  forward: 'encaminhar',
  audit: 'auditoria',
  review: 'revisão',
};

export const DATABASE_ENGINES = [
  { id: 'postgres', label: 'PostgreSQL', port: 5432, user: 'postgres', database: 'postgres' },
  { id: 'mysql', label: 'MySQL', port: 3306, user: 'root', database: 'app' },
  { id: 'sqlite', label: 'SQLite', port: 0, user: '', database: '' },
  { id: 'redis', label: 'Redis', port: 6379, user: '', database: '0' },
] as const;
export type DatabaseEngine = (typeof DATABASE_ENGINES)[number]['id'];

export const NOTE_COLORS = ['amarelo', 'rosa', 'azul', 'verde', 'laranja'] as const;
export type NoteColor = (typeof NOTE_COLORS)[number];
