// The agents' Docker requests waiting for the user, and the notice of a
// push that ended, from the kestrova-docker events.

export interface DockerRequest {
  id: string;
  card: string;
  title: string;
  detail: string;
}

export type DockerEventOutcome =
  | { kind: 'requests'; requests: DockerRequest[] }
  | { kind: 'notify'; title: string; body: string };

const text = (value: unknown) => (typeof value === 'string' ? value : '');

// What one event does: a "confirm" adds its request, a "settled" removes it,
// anything else is the end of a push that the user is told about.
export function dockerEventOutcome(requests: readonly DockerRequest[], payload: unknown): DockerEventOutcome {
  const event = (payload ?? {}) as Record<string, unknown>;
  if (event.kind === 'confirm') {
    const request = { id: text(event.id), card: text(event.card), title: text(event.title), detail: text(event.detail) };
    return { kind: 'requests', requests: [...requests.filter((r) => r.id !== request.id), request] };
  }
  if (event.kind === 'settled') return { kind: 'requests', requests: requests.filter((r) => r.id !== event.id) };
  return event.ok === true
    ? { kind: 'notify', title: 'Push do Docker concluído', body: 'As imagens foram enviadas ao registry.' }
    : {
        kind: 'notify',
        title: 'Push do Docker falhou',
        body: 'Abra o card de Docker ou peça o docker_status ao agente para ver o erro.',
      };
}
