// How full the session's context is, with a way to compact it once it fills.
import type { AgentStatus } from '../../core/agent/agent_status';
import { contextGauge, GAUGE_HIGH, gaugeTooltip } from '../../core/agent/context_gauge';

export function ContextGauge({ status, onCompact }: { status: AgentStatus; onCompact: () => void }) {
  const gauge = contextGauge(status.context);
  if (!gauge || !status.context) return null;
  return (
    <span className={`context-gauge ${gauge.level}`} title={gaugeTooltip(status.context)}>
      <span className="gauge-bar" aria-hidden>
        <span style={{ width: `${gauge.percent}%` }} />
      </span>
      {gauge.percent}% do contexto
      {gauge.percent >= GAUGE_HIGH && (
        <button
          type="button"
          className="link-button"
          title="Resumir a conversa para liberar contexto (/compact)"
          disabled={status.turn !== 'idle'}
          onClick={onCompact}
        >
          Compactar
        </button>
      )}
    </span>
  );
}
