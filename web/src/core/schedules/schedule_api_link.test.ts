import { describe, expect, it } from 'vitest';
import type { Workspace } from '../model/types';
import { scheduleApiLink } from './schedule_api_link';

const workspace = (write: boolean, requests: { id: string; method: string }[], api?: { card: string; request: string }) =>
  ({ id: 'w', apis: [{ id: 'a1', write, requests }], schedules: [{ id: 's1', api }] }) as unknown as Workspace;

describe('scheduleApiLink', () => {
  it.each([
    ['picks the first usable request', workspace(false, [{ id: 'p', method: 'POST' }, { id: 'g', method: 'get' }]), 'g'],
    ['keeps the request it already uses there', workspace(true, [{ id: 'x', method: 'GET' }, { id: 'y', method: 'GET' }], { card: 'a1', request: 'y' }), 'y'],
  ])('%s', (_name, before, request) => {
    const { workspace: after, notice } = scheduleApiLink(before, 's1', 'a1');
    expect(notice).toBeNull();
    expect(after.schedules![0].api).toEqual({ card: 'a1', request });
  });

  it.each([
    [[{ id: 'p', method: 'POST' }], 'Este card de API é somente leitura e só tem requisições que gravam. Salve um GET ou libere a escrita no card.'],
    [[], 'Salve uma requisição no card de API antes de ligá-lo a um agendamento.'],
  ])('changes nothing without a usable request', (requests, notice) => {
    const before = workspace(false, requests);
    expect(scheduleApiLink(before, 's1', 'a1')).toEqual({ workspace: before, notice });
  });
});
