// A schedule linked to an API card on the canvas chooses one of the card's
// saved requests: the one it already uses there, else the first the card lets
// it run.
import type { SavedRequest } from '../api/api_card_model';
import type { Workspace } from '../model/types';

const READ_METHODS = ['GET', 'HEAD', 'OPTIONS'];

export interface ScheduleApiLink {
  workspace: Workspace;
  notice: string | null;
}

export function scheduleApiLink(workspace: Workspace, scheduleId: string, apiId: string): ScheduleApiLink {
  const api = workspace.apis?.find((card) => card.id === apiId);
  const schedule = workspace.schedules?.find((card) => card.id === scheduleId);
  if (!api || !schedule) return { workspace, notice: null };
  const requests = (api.requests ?? []) as SavedRequest[];
  const usable = requests.filter((request) => api.write || READ_METHODS.includes(request.method.toUpperCase()));
  if (!usable.length)
    return {
      workspace,
      notice: requests.length
        ? 'Este card de API é somente leitura e só tem requisições que gravam. Salve um GET ou libere a escrita no card.'
        : 'Salve uma requisição no card de API antes de ligá-lo a um agendamento.',
    };
  const kept = schedule.api?.card === apiId && usable.some((request) => request.id === schedule.api!.request);
  const request = kept ? schedule.api!.request : usable[0].id;
  return {
    workspace: {
      ...workspace,
      schedules: workspace.schedules!.map((card) => (card.id === scheduleId ? { ...card, api: { card: apiId, request } } : card)),
    },
    notice: null,
  };
}
