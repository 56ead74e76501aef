import { describe, expect, it } from 'vitest';
import { dockerEventOutcome, type DockerRequest } from './docker_requests';

const request = (id: string): DockerRequest => ({ id, card: 'd1', title: `Ana quer ${id}`, detail: 'app → docker.io' });

describe('Docker requests', () => {
  it('adds confirmations and drops the settled one only', () => {
    let requests: DockerRequest[] = [];
    for (const id of ['a', 'b']) {
      const outcome = dockerEventOutcome(requests, { kind: 'confirm', ...request(id) });
      if (outcome.kind === 'requests') requests = outcome.requests;
    }
    expect(requests.map((r) => r.id)).toEqual(['a', 'b']);
    expect(dockerEventOutcome(requests, { kind: 'settled', id: 'a' })).toEqual({ kind: 'requests', requests: [request('b')] });
  });

  it.each([
    [{ kind: 'push', card: 'd1', ok: true }, 'Push do Docker concluído', 'As imagens foram enviadas ao registry.'],
    [
      { kind: 'push', card: 'd1', ok: false },
      'Push do Docker falhou',
      'Abra o card de Docker ou peça o docker_status ao agente para ver o erro.',
    ],
  ])('tells of an ended push', (payload, title, body) => {
    expect(dockerEventOutcome([], payload)).toEqual({ kind: 'notify', title, body });
  });
});
