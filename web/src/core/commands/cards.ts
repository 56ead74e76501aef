// Commands of the project and data cards. Cards lose their canvas-only fields
// before they are sent.
import { invoke } from './bridge';
import type { ApiCard, DatabaseCard, DockerCard, LogCard } from '../model/types';

function without<T extends object>(card: T, fields: readonly string[]): Record<string, unknown> {
  return Object.fromEntries(Object.entries(card).filter(([key]) => !fields.includes(key)));
}

const API_AND_LOG_CANVAS_FIELDS = ['position', 'size', 'links', 'anchors'] as const;
const DOCKER_CANVAS_FIELDS = ['position', 'links', 'anchors'] as const;

export const apiCardArgument = (card: ApiCard) => without(card, API_AND_LOG_CANVAS_FIELDS);
export const logCardArgument = (card: LogCard) => without(card, API_AND_LOG_CANVAS_FIELDS);
export const dockerCardArgument = (card: DockerCard) => without(card, DOCKER_CANVAS_FIELDS);

export const folder_summary = <Summary>(path: string) => invoke<Summary>('folder_summary', { path });
export const folder_index = <Index>(path: string) => invoke<Index>('folder_index', { path });
export const folder_reveal = (path: string) => invoke<void>('folder_reveal', { path });

export const database_check = <Check>(card: DatabaseCard) => invoke<Check>('database_check', { card });
export const database_redis_keys = (card: DatabaseCard, pattern: string) =>
  invoke<string[]>('database_redis_keys', { card, pattern });
export const database_redis_key = <Value>(card: DatabaseCard, key: string) =>
  invoke<Value>('database_redis_key', { card, key });

export const browser_start = <Endpoint>(id: string, url: string) =>
  invoke<Endpoint>('browser_start', { card: { id, url } });
export const browser_status = <Endpoint>(id: string) => invoke<Endpoint | null>('browser_status', { id });
export const browser_stop = (id: string) => invoke<void>('browser_stop', { id });
export const browser_available = () => invoke<boolean>('browser_available');

export interface ApiCall {
  method: string;
  path: string;
  body: string;
  headers: unknown[];
}

export const api_send = <Response>(card: ApiCard, call: ApiCall) =>
  invoke<Response>('api_send', { card: apiCardArgument(card), call });
export const api_history = <Entry>(id: string) => invoke<Entry[]>('api_history', { id });
export const api_history_clear = (id: string) => invoke<void>('api_history_clear', { id });

export const docker_status = <Status>(card: DockerCard) =>
  invoke<Status>('docker_status', { card: dockerCardArgument(card) });
export const docker_run = <Result>(card: DockerCard, action: string, service = '', images?: string[]) =>
  invoke<Result>('docker_run', { card: dockerCardArgument(card), action, service, images });
export const docker_push_plan = <Plan>(card: DockerCard, service = '') =>
  invoke<Plan>('docker_push_plan', { card: dockerCardArgument(card), service });
export const docker_confirm = (id: string, ok: boolean) => invoke<void>('docker_confirm', { id, ok });

export const code_summary = <Summary>(path: string) => invoke<Summary>('code_summary', { path });
export const code_tree = <Tree>(path: string) => invoke<Tree>('code_tree', { path });
export const code_read = <File>(path: string, file: string) => invoke<File>('code_read', { path, file });
export const code_stat = <Stamp>(path: string, file: string) => invoke<Stamp>('code_stat', { path, file });
export const code_diff = <Diff>(path: string, file: string) => invoke<Diff>('code_diff', { path, file });
export const code_search = <Match>(path: string, query: string, content: boolean) =>
  invoke<Match[]>('code_search', { path, query, content });

export const log_start = (card: LogCard) => invoke<null>('log_start', { card: logCardArgument(card) });
export const log_stop = (id: string) => invoke<void>('log_stop', { id });
export const log_remove = (id: string) => invoke<void>('log_remove', { id });
export const log_snapshot = <Snapshot>(id: string) => invoke<Snapshot>('log_snapshot', { id });
export const log_clear = (id: string) => invoke<void>('log_clear', { id });
