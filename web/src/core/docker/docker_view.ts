// What a Docker card's node view and panel show of its state.
import type { DockerCard } from '../model/types';

export interface DockerService {
  name: string;
  state: string;
  status: string;
  ports: string;
}

export interface DockerStatus {
  ok: boolean;
  message: string;
  compose: string | null;
  services: DockerService[];
}

export interface DockerOutput {
  ok: boolean;
  output: string;
  ms: number;
  action: string;
}

export const failedStatus = (message: string): DockerStatus => ({ ok: false, message, compose: null, services: [] });

const lastSegment = (path: string) => path.trim().split(/[\\/]/).filter(Boolean).at(-1) ?? '';

// The card's node and its panel call it alike: its name, else its folder's; `unnamed` when it has neither.
export const dockerTitle = (card: DockerCard, unnamed = 'Docker') => card.name.trim() || lastSegment(card.cwd) || unnamed;

export function dockerSubtitle(card: DockerCard, status: DockerStatus | null): string {
  return (status?.compose && lastSegment(status.compose)) || card.image.trim() || lastSegment(card.cwd) || 'Escolha a pasta';
}

export const DOCKER_ACTIONS = [
  { action: 'up', label: 'Subir', compose: true },
  { action: 'stop', label: 'Parar', compose: true },
  { action: 'restart', label: 'Reiniciar', compose: true },
  { action: 'build', label: 'Build', compose: false },
  { action: 'push', label: 'Push', compose: false },
  { action: 'logs', label: 'Logs', compose: true },
  { action: 'down', label: 'Derrubar', compose: true },
] as const;

// The actions a card offers: all with a compose file, else build and push.
export const offeredActions = (hasCompose: boolean) => DOCKER_ACTIONS.filter((entry) => hasCompose || !entry.compose);

export const actionLabel = (action: string) => DOCKER_ACTIONS.find((entry) => entry.action === action)?.label ?? action;

// "Push concluído · 1.2 s", "Build falhou".
export function outputHeading(output: DockerOutput): string {
  const time = output.ms ? ` · ${(output.ms / 1000).toFixed(1)} s` : '';
  return `${actionLabel(output.action)} ${output.ok ? 'concluído' : 'falhou'}${time}`;
}
