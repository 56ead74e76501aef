// The database card the assistant asks for: its alias, engine and connection
// fields, from the arguments or from a connection URL.
import { DATABASE_ENGINES, type DatabaseEngine } from '../constants';
import { newId } from '../ids';
import { cardPlacement } from '../model/cards';
import type { DatabaseCard, Workspace } from '../model/types';
import { cardLinks, filledArg, flagArg, numberArg, textArg, textsArg, type Args } from './operation_args';

interface Connection {
  host?: string;
  port?: number | string;
  database?: string;
  user?: string;
  password?: string;
}

const decoded = (text: string) => {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
};

// The fields a URL names; empty ones count as absent.
function urlConnection(text: string): Connection {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error('URL de conexão inválida.');
  }
  if (!['postgres:', 'postgresql:', 'mysql:'].includes(url.protocol))
    throw new Error('A URL precisa começar com postgresql:// ou mysql://.');
  return {
    host: url.hostname || undefined,
    port: url.port || undefined,
    database: decoded(url.pathname.replace(/^\//, '')) || undefined,
    user: decoded(url.username) || undefined,
    password: decoded(url.password) || undefined,
  };
}

function portOf(value: number | string | undefined): number | undefined {
  if (value === undefined) return undefined;
  const port = Number(value);
  if (!Number.isInteger(port) || port < 1 || port > 65535) throw new Error('Porta inválida: use um número inteiro de 1 a 65535.');
  return port;
}

const absolutePath = (path: string) => path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path);

export function databaseCardFromArgs(workspace: Workspace, args: Args): DatabaseCard {
  const alias = (textArg(args, 'alias') ?? '').trim();
  if (!/^[A-Za-z0-9_-]+$/.test(alias)) throw new Error('O alias precisa ter só letras, números, hífen ou sublinhado.');
  if ((workspace.databases ?? []).some((card) => card.alias === alias)) throw new Error(`Já existe um banco com o alias ${alias}.`);

  const url = textArg(args, 'url');
  const fromUrl = url !== undefined ? urlConnection(url) : {};
  const given: Connection = {
    host: filledArg(args, 'host'),
    port: numberArg(args, 'porta'),
    database: filledArg(args, 'banco'),
    user: filledArg(args, 'usuario'),
    password: textArg(args, 'senha') || undefined,
  };
  const port = portOf(given.port ?? fromUrl.port);

  const engine = (textArg(args, 'tipo') ?? (url?.startsWith('mysql:') ? 'mysql' : 'postgres')) as DatabaseEngine;
  const info = DATABASE_ENGINES.find((entry) => entry.id === engine);
  if (!info) throw new Error('O tipo precisa ser postgres, mysql, sqlite ou redis.');
  const file = (textArg(args, 'arquivo') ?? '').trim();
  if (engine === 'sqlite' && !absolutePath(file)) throw new Error('Informe o caminho absoluto do arquivo SQLite.');
  const links = cardLinks(workspace, textsArg(args, 'ligar_a'));

  const sqlite = engine === 'sqlite';
  return {
    id: newId(),
    position: cardPlacement(workspace, 'databases'),
    engine,
    alias,
    host: sqlite ? '' : (given.host ?? fromUrl.host ?? 'localhost'),
    port: sqlite ? 0 : (port ?? info.port),
    database: sqlite ? file : (given.database ?? fromUrl.database ?? info.database),
    user: sqlite ? '' : (given.user ?? fromUrl.user ?? info.user),
    password: sqlite ? '' : (given.password ?? fromUrl.password ?? ''),
    write: flagArg(args, 'escrita') ?? false,
    production: flagArg(args, 'producao') ?? false,
    description: textArg(args, 'descricao') ?? '',
    links,
  };
}

// How the assistant is told where the card connects.
export const databaseAddress = (card: DatabaseCard): string =>
  card.engine === 'sqlite' ? card.database : `${card.user}@${card.host}:${card.port}/${card.database}`;
