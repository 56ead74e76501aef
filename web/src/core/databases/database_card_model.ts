// A database card's rules in the interface: the engines' texts and defaults,
// the alias and port as the panel stores them, what an engine switch keeps,
// the canvas address line, the Redis expiry text and what the user is told
// when linked terminals must restart to know a new permission.
import { DATABASE_ENGINES, isAgentTool, type DatabaseEngine } from '../constants';
import type { DatabaseCard, Workspace } from '../model/types';

export type EngineInfo = (typeof DATABASE_ENGINES)[number];

interface EngineTexts {
  description: string;
  readOnlyNote: string;
  productionNote: string;
}

export const ENGINE_TEXTS: Record<DatabaseEngine, EngineTexts> = {
  postgres: {
    description: 'O agente conecta com o psql',
    readOnlyNote:
      'As conexões abrem em modo leitura. Para bloquear alterações de vez, use um usuário do banco só com permissão de leitura',
    productionNote: 'Destaca o card, pede confirmação para liberar escrita e limita cada consulta a 60 s.',
  },
  mysql: {
    description: 'MySQL ou MariaDB, pelo cliente mysql',
    readOnlyNote:
      'As conexões abrem com a transação somente leitura. Para bloquear alterações de vez, use um usuário do banco só com permissão de leitura',
    productionNote:
      'Destaca o card, pede confirmação para liberar escrita e liga o safe-updates, que recusa UPDATE e DELETE sem WHERE.',
  },
  sqlite: {
    description: 'Um arquivo de banco nesta máquina, pelo sqlite3',
    readOnlyNote: 'O arquivo abre com -readonly. Para bloquear alterações de vez, tire a permissão de escrita do arquivo',
    productionNote: 'Destaca o card e pede confirmação para liberar escrita.',
  },
  redis: {
    description: 'Chaves e valores, pelo redis-cli',
    readOnlyNote:
      'Só passam comandos de leitura, como GET, HGETALL e SCAN. Para bloquear alterações de vez, use um usuário do Redis com ACL só de leitura',
    productionNote: 'Destaca o card, pede confirmação para liberar escrita e recusa KEYS, FLUSHDB e FLUSHALL.',
  },
};

export const engineOf = (card: DatabaseCard): DatabaseEngine => card.engine ?? 'postgres';

export const engineInfo = (engine: DatabaseEngine): EngineInfo =>
  DATABASE_ENGINES.find((entry) => entry.id === engine) ?? DATABASE_ENGINES[0];

// Lower case, each run of white space one "_", anything but a-z, 0-9, "_" and "-" dropped.
export const normalizeAlias = (text: string): string =>
  text
    .toLowerCase()
    .replace(/\s+/g, '_')
    .replace(/[^a-z0-9_-]/g, '');

// The typed port when it is a whole number from 1 to 65535, else the stored one.
export function portFrom(text: string, stored: number): number {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return stored;
  const port = Number(trimmed);
  return port >= 1 && port <= 65535 ? port : stored;
}

// The fields a switch to `engine` changes: what still holds the old engine's
// default (or nothing) takes the new one's; a SQLite side takes no server.
export function engineSwitch(card: DatabaseCard, engine: DatabaseEngine): Partial<DatabaseCard> {
  const before = engineInfo(engineOf(card));
  const after = engineInfo(engine);
  const sqlite = before.id === 'sqlite' || after.id === 'sqlite';
  return {
    engine,
    port: !card.port || card.port === before.port ? after.port : card.port,
    user: card.user === '' || card.user === before.user ? after.user : card.user,
    database: sqlite || card.database === '' || card.database === before.database ? after.database : card.database,
    host: after.id === 'sqlite' ? '' : card.host || 'localhost',
  };
}

export const connectable = (card: DatabaseCard): boolean =>
  engineOf(card) === 'sqlite' ? card.database.trim() !== '' : card.host.trim() !== '';

// Where the card points, as the canvas shows it.
export function addressLine(card: DatabaseCard): string {
  if (engineOf(card) === 'sqlite') return card.database.split(/[\\/]/).filter(Boolean).pop() ?? '';
  if (!card.host) return 'Configure a conexão';
  return `${card.user ? `${card.user}@` : ''}${card.host}:${card.port}/${card.database}`;
}

// Whether another database card of the workspace has the same non-empty alias.
export const aliasTaken = (workspace: Workspace, card: DatabaseCard): boolean =>
  card.alias !== '' && (workspace.databases ?? []).some((other) => other.id !== card.id && other.alias === card.alias);

// A Redis time to live, in seconds, as the key's box shows it.
export function expiryText(ttl: number): string {
  if (ttl === -1) return 'Sem expiração';
  if (ttl < 0) return 'Expirada';
  if (ttl < 120) return `Expira em ${ttl} s`;
  if (ttl < 7200) return `Expira em ${Math.round(ttl / 60)} min`;
  return `Expira em ${Math.round(ttl / 3600)} h`;
}

// Linked interactive terminals already connect with the new permission but
// only a restart tells their agent; coordinated sessions hear of it by themselves.
export function permissionNotice(workspace: Workspace, before: DatabaseCard, after: DatabaseCard): string | null {
  if (before.write === after.write && before.production === after.production && before.alias === after.alias) return null;
  const terminals = workspace.nodes
    .filter((node) => after.links.includes(node.id) && isAgentTool(node.data.tool) && node.data.coordinated !== true)
    .map((node) => node.data.name);
  if (terminals.length === 0) return null;
  const verb = terminals.length === 1 ? 'é um terminal interativo' : 'são terminais interativos';
  return `Permissão salva. ${terminals.join(', ')} ${verb}: a conexão já usa a nova permissão, mas reinicie a sessão para o agente saber dela.`;
}
