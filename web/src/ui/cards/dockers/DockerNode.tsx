// A Docker card on the canvas: its Compose services and their states,
// refreshed every 20 seconds.
import type { NodeProps } from '@xyflow/react';
import { Container, RefreshCw } from 'lucide-react';
import { isShell } from '../../../core/commands/bridge';
import { dockerSubtitle, dockerTitle } from '../../../core/docker/docker_view';
import type { DockerCard } from '../../../core/model/types';
import type { CardFlowNode } from '../card_registry';
import { useRemeasure } from '../use_remeasure';
import { useDockerStatus } from './use_docker_status';

export function DockerNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const card = data.card as DockerCard;
  const { status, checking, refresh } = useDockerStatus(card, 20000);
  useRemeasure(id, data);
  const title = dockerTitle(card);
  const running = status?.services.filter((service) => service.state === 'running').length ?? 0;
  const uses = data.linked;
  return (
    <div className={`card-node docker-node${selected ? ' selected' : ''}`} aria-label={card.name ? `Docker ${card.name}` : 'Docker sem nome'}>
      <header className="docker-header">
        <Container size={16} aria-hidden />
        <div>
          <strong>{title}</strong>
          <div className="muted">{dockerSubtitle(card, status)}</div>
        </div>
        <button
          type="button"
          className="icon-button nodrag"
          aria-label="Atualizar"
          disabled={checking || !isShell() || card.cwd.trim() === ''}
          onClick={() => void refresh()}
        >
          <RefreshCw size={14} />
        </button>
      </header>
      <div className="tags">
        <span className="tag">{card.write ? 'Controle liberado' : 'Somente status e logs'}</span>
        {status?.ok && status.compose && (
          <span className="tag">
            {running}/{status.services.length} rodando
          </span>
        )}
      </div>
      <ul className="docker-services">
        {status?.services.slice(0, 6).map((service) => (
          <li key={service.name} className={service.state}>
            <strong>{service.name}</strong> <span className="muted">{service.status || service.state}</span>
          </li>
        ))}
        {status && !status.ok && status.services.length === 0 && <li className="failed">{status.message.split('\n')[0]}</li>}
      </ul>
      <footer className="muted">
        {uses === 0 ? 'Ligue a uma instância para o agente usar' : `${uses} ${uses === 1 ? 'instância usa' : 'instâncias usam'}`}
      </footer>
    </div>
  );
}
