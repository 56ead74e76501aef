// A schedule card on the canvas: its rule, state, prompt and last run, and a
// button to run it now.
import type { NodeProps } from '@xyflow/react';
import { Play } from 'lucide-react';
import type { SavedRequest } from '../../../core/api/api_card_model';
import type { ScheduleCard } from '../../../core/model/types';
import {
  schedule_label,
  schedule_ready,
  schedule_rule_text,
  schedule_status_text,
  schedule_time_text,
  type ScheduleRun,
} from '../../../core/schedules/schedule_model';
import { requestScheduleRun, schedule_is_running } from '../../../core/schedules/schedule_runner';
import { useAppStore } from '../../app_context';
import type { CardFlowNode } from '../card_registry';
import { useRemeasure } from '../use_remeasure';

export function ScheduleNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const store = useAppStore();
  const schedule = data.card as ScheduleCard;
  useRemeasure(id, data);
  const workspace = store.getState().workspaces.find((entry) => entry.id === data.workspaceId);
  const request = schedule.api
    ? (workspace?.apis?.find((card) => card.id === schedule.api!.card)?.requests as SavedRequest[] | undefined)?.find(
        (entry) => entry.id === schedule.api!.request,
      )
    : undefined;
  const running = schedule_is_running(schedule.id);
  const canRun = schedule_ready(schedule) && (data.linked > 0 || schedule.api !== undefined);
  const newest = (schedule.history as ScheduleRun[])[0];
  const footer = [
    schedule.enabled && schedule.next
      ? `Próxima: ${schedule_time_text(schedule.next)}`
      : canRun
        ? 'Desligado'
        : 'Ligue a uma instância ou escolha uma API',
    newest ? ` · Última: ${schedule_time_text(newest.time)}, ${schedule_status_text(newest.status)}` : '',
    data.linked ? ` · ${data.linked} ${data.linked === 1 ? 'instância' : 'instâncias'}` : '',
  ].join('');

  return (
    <div className={`card-node schedule-card${selected ? ' selected' : ''}`} role="group" aria-label={`Agendamento ${schedule_label(schedule)}`}>
      <header className="schedule-card-header">
        <div>
          <strong>{schedule.name.trim() || 'Agendamento'}</strong>
          <small>{schedule_rule_text(schedule)}</small>
        </div>
        <button
          type="button"
          className="icon-button nodrag"
          title={running ? 'Ainda rodando' : 'Executar agora'}
          aria-label={running ? 'Ainda rodando' : 'Executar agora'}
          disabled={running || !canRun}
          onClick={() => requestScheduleRun(schedule.id)}
        >
          <Play size={13} aria-hidden />
        </button>
      </header>
      <div className="tags">
        <span className="tag">{schedule.enabled ? 'Ligado' : 'Desligado'}</span>
        {schedule.api && request && <span className="tag">API · {request.name || `${request.method} ${request.path}`}</span>}
        {running && <span className="tag">Rodando</span>}
      </div>
      <p className="schedule-prompt">{schedule.prompt}</p>
      <footer>{footer}</footer>
    </div>
  );
}
