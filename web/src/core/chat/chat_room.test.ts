import { describe, expect, it } from 'vitest';
import type { AgentEvent } from '../commands/events';
import { deferred } from '../testing/deferred';
import type { ChatCard } from '../model/types';
import type { ChatAgent } from './chat_addressing';
import { createChatRoom, MAX_MESSAGES, type ChatStopResult } from './chat_room';

const agent = (id: string, name: string): ChatAgent => ({ id, name, role: 'Livre', tool: 'claude', avatar: { shape: 'pilula', eyes: 'pontos', color: 'tool' } });
const ANA = agent('a', 'Ana');
const BIA = agent('b', 'Bia');

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// A room over a card held here, recording what it sends and says.
function room({ agents = [ANA, BIA], fail = {} as Record<string, string[]>, stop = { agents: [], tasks: [] } as ChatStopResult | Error | Promise<ChatStopResult>, messages = [] as ChatCard['messages'] } = {}) {
  let card: ChatCard = { id: 'c1', position: { x: 0, y: 0 }, links: agents.map((entry) => entry.id), name: 'Time', messages };
  let ids = 0;
  const sent: { to: string; text: string; display: string }[] = [];
  const notices: string[] = [];
  const resets: string[] = [];
  const opened: string[] = [];
  const failures = new Map(Object.entries(fail).map(([id, errors]) => [id, [...errors]]));
  const chat = createChatRoom({
    chatId: 'c1',
    card: () => card,
    agents: () => agents,
    change: (patch) => (card = { ...card, ...patch }),
    send: async (to, text, _images, display) => {
      const error = failures.get(to)?.shift();
      if (error) throw error;
      sent.push({ to, text, display });
    },
    stop: async () => {
      if (stop instanceof Error) throw stop;
      return await stop;
    },
    clear: async (id) => {
      const error = failures.get(id)?.shift();
      if (error) throw error;
    },
    openSession: (id) => opened.push(id),
    waitUntilIdle: async () => true,
    resetConversation: (id) => resets.push(id),
    historyCopy: async (image) => image,
    copy: async () => {},
    notice: (text) => notices.push(text),
    now: () => 1000,
    newId: () => `m${++ids}`,
  });
  const event = (kind: string, instanceId: string, payload: Record<string, unknown> = {}): void =>
    chat.handle({ id: 'e', time: 0, kind, instanceId, payload: { chatId: 'c1', ...payload } } as AgentEvent);
  const reply = (instanceId: string, text: string, extra: Record<string, unknown> = {}) => event('chat_reply', instanceId, { text, error: false, errors: [], ...extra });
  return { chat, sent, notices, resets, opened, event, reply, card: () => card, texts: () => card.messages.map((message) => `${message.name}: ${message.text}`) };
}

const recipient = (prompt: string) => /Você é (\S+) numa/.exec(prompt)?.[1];

describe('the chat room', () => {
  it('sends a message naming nobody to everyone, and a named one to the named only', async () => {
    const r = room();
    await r.chat.send('bom dia', []);
    await flush();
    expect(r.sent.map((entry) => entry.to)).toEqual(['a', 'b']);
    expect(r.sent[0].display).toBe('Chat Time · Usuário: bom dia');
    await r.chat.send('Bia, e você?', []);
    await flush();
    expect(r.sent.slice(2).map((entry) => entry.to)).toEqual(['b']);
    // The triggering message is not repeated in the history.
    expect(r.sent[2].text).toContain('CONVERSA RECENTE\nVocê: bom dia\n\nMENSAGEM PARA VOCÊ\nUsuário: Bia, e você?');
    expect(r.chat.live.getState().responding).toEqual(['a', 'b']);
  });

  it('holds the seventh relay of a round, says so once, and releases one per agent on /continue', async () => {
    const r = room();
    await r.chat.send('@Ana começa', []);
    await flush();
    for (let turn = 0; turn < 8; turn++) {
      const from = turn % 2 === 0 ? 'a' : 'b';
      r.reply(from, `@${from === 'a' ? 'Bia' : 'Ana'} sua vez\n@${from === 'a' ? 'Bia' : 'Ana'} de novo`);
      await flush();
    }
    // One delivery to the user's addressee, then six relays.
    expect(r.sent).toHaveLength(7);
    const limit = r.texts().filter((text) => text.includes('Limite de 6 respostas'));
    expect(limit).toEqual(['Kestrova: Limite de 6 respostas entre agentes nesta rodada. Use /continue para liberar mais 6 ou mande outra mensagem.']);
    r.chat.release();
    await flush();
    expect(r.sent.slice(7).map((entry) => recipient(entry.text))).toEqual(['Bia', 'Ana']);
    r.chat.release();
    expect(r.notices).toEqual(['Nenhuma resposta ficou parada no limite.']);
  });

  it('cancels silently through /stop and holds later relays without a notice', async () => {
    const r = room({ stop: { agents: ['a'], tasks: ['t1'] } });
    await r.chat.send('@Ana e @Bia', []);
    await flush();
    await r.chat.stop();
    expect(r.texts().at(-1)).toBe('Kestrova: Você interrompeu Ana.');
    expect(r.chat.live.getState().responding).toEqual(['b']);
    r.event('chat_reply', 'a', { cancelled: true, taskId: 't1', error: false, errors: [] });
    r.reply('b', '@Ana pode seguir');
    await flush();
    expect(r.texts().slice(-2)).toEqual(['Kestrova: Você interrompeu Ana.', 'Bia: @Ana pode seguir']);
    expect(r.sent).toHaveLength(2);
    r.event('chat_reply', 'b', { cancelled: true, taskId: 'other', error: false, errors: [] });
    await flush();
    expect(r.texts().at(-1)).toBe('Kestrova: A resposta de Bia foi cancelada.');
  });

  it('stays silent about a turn cancelled by /stop that ends before the stop answers', async () => {
    const answer = deferred<ChatStopResult>();
    const r = room({ stop: answer.promise });
    await r.chat.send('@Ana oi', []);
    const stopped = r.chat.stop();
    r.event('chat_reply', 'a', { cancelled: true, taskId: 't1', error: false, errors: [] });
    answer.resolve({ agents: ['a'], tasks: ['t1'] });
    await stopped;
    await flush();
    expect(r.texts()).toEqual(['Você: @Ana oi', 'Kestrova: Você interrompeu Ana.']);
  });

  it.each([
    ['nobody answering', { agents: [], tasks: [] }, 'Ninguém está respondendo agora.'],
    ['the command failing', new Error('Error: falhou'), 'falhou'],
  ])('keeps the budget on /stop with %s', async (_name, stop, notice) => {
    const r = room({ stop });
    await r.chat.send('@Ana oi', []);
    await flush();
    await r.chat.stop();
    expect(r.notices).toEqual([notice]);
    r.reply('a', '@Bia veja');
    await flush();
    expect(r.sent.map((entry) => entry.to)).toEqual(['a', 'b']);
  });

  it('opens a closed session once and sends again; a second failure becomes a red notice', async () => {
    const r = room({ fail: { a: ['Abra a sessão coordenada de a antes de enviar a tarefa.'], b: ['Abra a sessão x', 'A sessão de destino está encerrada'] } });
    await r.chat.send('oi', []);
    await flush();
    await flush();
    expect(r.opened).toEqual(['a', 'b']);
    expect(r.sent.map((entry) => entry.to)).toEqual(['a']);
    const failed = r.card().messages.at(-1)!;
    expect(failed).toMatchObject({ from: 'system', name: 'Bia', text: 'Não foi possível falar com Bia: A sessão de destino está encerrada', error: true });
    expect(r.chat.live.getState().responding).toEqual(['a']);
  });

  it('clears the messages and every conversation, a closed session counting as cleared', async () => {
    const said = { id: 'o1', time: 1, from: 'user', name: 'Você', text: 'oi' };
    const r = room({ messages: [said], fail: { a: ['Error: Abra a sessão para começar uma conversa nova.'], b: ['sem rede'] } });
    await r.chat.clear();
    expect(r.resets).toEqual(['a']);
    expect(r.texts()).toEqual(['Kestrova: Não deu para começar conversa nova em:\n- Bia: sem rede']);
  });

  it('keeps the newest 200 messages', async () => {
    const old = Array.from({ length: MAX_MESSAGES }, (_, i) => ({ id: `o${i}`, time: i, from: 'user', name: 'Você', text: `velha ${i}` }));
    const r = room({ messages: old });
    await r.chat.send('nova', []);
    expect(r.card().messages).toHaveLength(MAX_MESSAGES);
    expect(r.card().messages[0].text).toBe('velha 1');
    expect(r.card().messages.at(-1)!.text).toBe('nova');
  });

  it('follows a turn: steps, streamed text, and the steps kept with the reply', async () => {
    const r = room();
    await r.chat.send('@Ana rode', []);
    r.event('activity', 'a', { id: 's1', kind: 'read', label: 'Read', detail: 'a.ts' });
    r.event('activity', 'a', { id: 's2', kind: 'command', label: 'Bash', detail: 'npm test' });
    r.event('activity', 'a', { id: 's2', kind: 'command', label: 'Bash', detail: 'npm test -- --run' });
    r.event('text', 'a', { text: 'quase\nlá' });
    r.event('text', 'b', { text: 'outro chat' , chatId: 'c2' });
    const progress = r.chat.live.getState().progress.a;
    expect(progress).toMatchObject({ count: 2, text: 'quase\nlá' });
    expect(progress.steps.map((step) => step.text)).toEqual(['Lendo a.ts', 'Rodando npm test -- --run']);
    r.reply('a', '  pronto  ');
    expect(r.card().messages.at(-1)).toMatchObject({ name: 'Ana', text: 'pronto', steps: ['Lendo a.ts', 'Rodando comando'] });
    expect(r.chat.live.getState()).toMatchObject({ responding: [], progress: {} });
  });

  it.each([
    ['a failed reply with errors', { error: true, errors: ['sem cota', 'tente depois'] }, { text: 'sem cota\ntente depois', error: true }],
    ['a failed reply without errors', { error: true, errors: [] }, { text: 'A resposta falhou.', error: true }],
    ['an empty reply', { text: '  ' }, { text: '(sem resposta)' }],
  ])('writes %s', async (_name, payload, expected) => {
    const r = room();
    await r.chat.send('@Ana oi', []);
    r.event('chat_reply', 'a', { text: '', error: false, errors: [], ...payload });
    expect(r.card().messages.at(-1)).toMatchObject({ from: 'a', name: 'Ana', ...expected });
  });

  it.each([
    ['Limite atingido', 'Bia atingiu o limite da conta.'],
    ['Conta sem login', 'Bia está sem login na conta.'],
  ])('says why an answer waits for another account: %s', (reason, said) => {
    const r = room();
    r.event('account_choice', 'b', { reason, choices: [] });
    expect(r.texts()).toEqual([`Kestrova: ${said} A resposta ficou em espera: escolha outra conta no terminal dele para continuar, ou use /stop.`]);
  });

  it('stops showing an agent whose session ends, whatever chat it answered', async () => {
    const r = room();
    await r.chat.send('oi', []);
    r.chat.handle({ id: 'e', time: 0, kind: 'closed', instanceId: 'a', payload: {} });
    expect(r.chat.live.getState().responding).toEqual(['b']);
  });
});
