import { describe, expect, it, vi } from 'vitest';
import { sendCard } from './card_send';

// `failures`: what each send rejects with, in order; further sends succeed.
function steps(failures: string[], idle = true) {
  const send = vi.fn(() => {
    const failure = failures.shift();
    return failure === undefined ? Promise.resolve() : Promise.reject(failure);
  });
  return { send, openSession: vi.fn(), waitUntilIdle: vi.fn(() => Promise.resolve(idle)) };
}

describe('sendCard', () => {
  it('a first send that works', async () => {
    const run = steps([]);
    expect(await sendCard('Ana', run)).toEqual({ sent: true, notice: 'Card enviado para Ana.' });
    expect(run.openSession).not.toHaveBeenCalled();
  });

  it.each(['Abra a sessão da instância primeiro.', 'A sessão foi ENCERRADA.'])(
    'a closed session (%s) is opened and the card sent once more when idle',
    async (error) => {
      const run = steps([error]);
      expect(await sendCard('Ana', run)).toEqual({ sent: true, notice: 'Card enviado para Ana.' });
      expect(run.openSession).toHaveBeenCalledOnce();
      expect(run.send).toHaveBeenCalledTimes(2);
    },
  );

  it('a second failure is reported without another try', async () => {
    const run = steps(['Abra a sessão.', 'Abra a sessão de novo.']);
    expect(await sendCard('Ana', run)).toEqual({ sent: false, notice: 'Não foi possível enviar para Ana: Abra a sessão de novo.' });
    expect(run.send).toHaveBeenCalledTimes(2);
    expect(run.openSession).toHaveBeenCalledOnce();
  });

  it('a session that never becomes idle is not sent to again', async () => {
    const run = steps(['Sessão encerrada.'], false);
    expect(await sendCard('Ana', run)).toEqual({ sent: false, notice: 'Não foi possível enviar para Ana: Sessão encerrada.' });
    expect(run.send).toHaveBeenCalledOnce();
  });

  it('any other failure is reported at once', async () => {
    const run = steps(['Instância não encontrada.']);
    expect(await sendCard('Ana', run)).toEqual({ sent: false, notice: 'Não foi possível enviar para Ana: Instância não encontrada.' });
    expect(run.waitUntilIdle).not.toHaveBeenCalled();
  });
});
