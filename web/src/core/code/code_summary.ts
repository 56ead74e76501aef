// The code card's facts on the canvas: its title, the status letter and kind
// of each recent change, and how long ago it changed.
import type { CodeCard } from '../model/types';

export interface CodeChange {
  path: string;
  status: string;
  modified: number;
}

export interface CodeSummary {
  exists: boolean;
  name: string;
  branch: string;
  repository: boolean;
  changes: number;
  recent: CodeChange[];
}

export const lastSegment = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? '';

export const codeCardName = (card: Pick<CodeCard, 'name' | 'path'>) => card.name.trim() || lastSegment(card.path);

export const statusLetter = (status: string) => (status === '??' ? 'U' : status.trim().charAt(0));

const KINDS: readonly [string, string][] = [
  ['D', 'apagado'],
  ['A', 'adicionado'],
  ['R', 'renomeado'],
  ['U', 'conflito'],
];

export function statusKind(status: string): string {
  if (status === '??') return 'novo';
  return KINDS.find(([letter]) => status.includes(letter))?.[1] ?? 'modificado';
}

// Each step rounds to the nearest whole unit.
export function changeAge(modified: number, now: number): string {
  if (!modified) return '';
  const seconds = Math.round((now - modified) / 1000);
  if (seconds < 60) return 'agora';
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `há ${minutes} min`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `há ${hours} h`;
  const days = Math.round(hours / 24);
  return days === 1 ? 'há 1 dia' : `há ${days} dias`;
}
