// "Pedido do Docker": the agents' push requests waiting for the user, one
// box for the whole application. An answer goes at once; a request the back
// end settled otherwise (its time ran out) leaves on its own.
import { Container } from 'lucide-react';
import { useEffect, useState } from 'react';
import { docker_confirm } from '../../core/commands/cards';
import { dockerEventOutcome, type DockerRequest } from '../../core/docker/docker_requests';
import { onDockerEvent } from '../../core/commands/events';
import { desktop_notify } from '../notifications/desktop_notify';

export function DockerRequests() {
  const [requests, setRequests] = useState<DockerRequest[]>([]);

  useEffect(
    () =>
      onDockerEvent((payload) => {
        const ended = dockerEventOutcome([], payload);
        if (ended.kind === 'notify') {
          void desktop_notify(ended.title, ended.body);
          return;
        }
        setRequests((current) => {
          const outcome = dockerEventOutcome(current, payload);
          return outcome.kind === 'requests' ? outcome.requests : current;
        });
      }),
    [],
  );

  if (requests.length === 0) return null;
  const answer = (id: string, ok: boolean) => {
    setRequests((current) => current.filter((request) => request.id !== id));
    docker_confirm(id, ok).catch(() => {});
  };
  return (
    <div className="modal-backdrop">
      <div role="alertdialog" aria-modal="true" aria-label="Pedido do Docker" className="modal small docker-requests">
        {requests.map((request) => (
          <section key={request.id} className="docker-request">
            <h2>
              <Container size={16} aria-hidden /> {request.title}
            </h2>
            <pre className="docker-request-detail">{request.detail}</pre>
            <div className="modal-actions">
              <button type="button" className="btn-primary" onClick={() => answer(request.id, true)}>
                Permitir
              </button>
              <button type="button" className="btn-secondary" onClick={() => answer(request.id, false)}>
                Recusar
              </button>
            </div>
          </section>
        ))}
      </div>
    </div>
  );
}
