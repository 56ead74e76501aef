import { describe, expect, it } from 'vitest';
import { stopButton, stopStep } from './stop_arming';

describe('stopStep', () => {
  it.each([
    { name: 'nothing running stops at once', armed: false, running: 0, step: 'stop' },
    { name: 'a running process arms first', armed: false, running: 1, step: 'arm' },
    { name: 'the second click stops', armed: true, running: 2, step: 'stop' },
    { name: 'an armed stop with nothing left running stops', armed: true, running: 0, step: 'stop' },
  ])('$name', ({ armed, running, step }) => {
    expect(stopStep(armed, running)).toBe(step);
  });
});

describe('stopButton', () => {
  const both = 'Encerrar a sessão também para os processos em segundo plano';
  it.each([
    { name: 'no processes', armed: false, running: 0, stopping: false, label: 'Encerrar', title: 'Encerrar processo' },
    { name: 'processes, not armed', armed: false, running: 2, stopping: false, label: 'Encerrar', title: both },
    { name: 'armed with one process', armed: true, running: 1, stopping: false, label: 'Encerrar e parar 1 processo?', title: both },
    { name: 'armed with two processes', armed: true, running: 2, stopping: false, label: 'Encerrar e parar 2 processos?', title: both },
    { name: 'stopping', armed: false, running: 0, stopping: true, label: 'Encerrando…', title: 'Encerrar processo' },
  ])('$name', ({ armed, running, stopping, label, title }) => {
    expect(stopButton(armed, running, stopping)).toEqual({ label, title });
  });
});
