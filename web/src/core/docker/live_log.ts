// The "Log ao vivo" log card of a Docker card: a command card that follows
// `docker compose logs -f` in the project's folder.
import type { DockerCard, LogCard } from '../model/types';

const PLAIN = /^[A-Za-z0-9_./:@-]+$/;

// A value as sh reads it back: plain ones as they are, others in double
// quotes with ", \, $ and ` escaped.
export function shellWord(value: string): string {
  if (PLAIN.test(value)) return value;
  return `"${value.replace(/["\\$`]/g, (c) => `\\${c}`)}"`;
}

export function liveLogCommand(composeFile: string, service: string): string {
  const words = ['docker', 'compose', '-f', composeFile, 'logs', '-f', '--tail', '200'];
  if (service !== '') words.push(service);
  return words.map(shellWord).join(' ');
}

// The log card that follows a Docker card's compose logs, 260 below it.
export function liveLogCard(docker: DockerCard, composeFile: string, service: string, id: string): LogCard {
  const name = docker.name.trim() || 'Docker';
  return {
    id,
    position: { x: docker.position.x, y: docker.position.y + 260 },
    size: { width: 560, height: 380 },
    links: [...docker.links],
    name: service ? `${name} · ${service}` : name,
    source: 'command',
    path: '',
    command: liveLogCommand(composeFile, service),
    cwd: docker.cwd,
    errors: '',
    notify: true,
    description: `Logs do compose de ${docker.name.trim() || docker.cwd}.`,
  };
}
