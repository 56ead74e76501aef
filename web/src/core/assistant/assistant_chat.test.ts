import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { assistantChatApply, assistant_chat_get, assistant_conversation_reset, assistant_message_send, EMPTY_CHAT } = await import(
  './assistant_chat'
);
type AssistantChat = import('./assistant_chat').AssistantChat;
const { toolLine } = await import('./tool_labels');

type Event = [kind: string, payload?: unknown];

// The conversation after the events, with message ids left out.
function after(events: Event[], status: AssistantChat['status'] = 'busy') {
  const start: AssistantChat = { ...EMPTY_CHAT, status };
  const chat = events.reduce((current, [kind, payload]) => assistantChatApply(current, kind, payload), start);
  return { status: chat.status, messages: chat.messages.map(({ id: _id, ...message }) => message) };
}

const tool = (done = false, extra = {}) => ({ kind: 'tool' as const, name: 'mcp__kestrova-workspace__criar_nota', input: {}, done, error: false, text: '', ...extra });
const use = (id?: string): Event => ['tool_use', { id, name: 'mcp__kestrova-workspace__criar_nota', input: {} }];

describe('the assistant events', () => {
  it.each<[string, Event[], ReturnType<typeof after>]>([
    ['two texts make one reply', [['text', { text: 'Olá' }], ['text', { text: ', tudo' }]], { status: 'busy', messages: [{ kind: 'assistant', text: 'Olá, tudo' }] }],
    [
      'a tool call splits the reply',
      [['text', { text: 'Vou criar.' }], use('t1'), ['text', { text: 'Criei.' }]],
      { status: 'busy', messages: [{ kind: 'assistant', text: 'Vou criar.' }, tool(), { kind: 'assistant', text: 'Criei.' }] },
    ],
    [
      'a tool result marks its call',
      [use('t1'), use('t2'), ['tool_result', { id: 't2', error: true, text: 'Card não encontrado: x.' }]],
      { status: 'busy', messages: [tool(), tool(true, { error: true, text: 'Card não encontrado: x.' })] },
    ],
    ['a tool result of no call changes nothing', [use('t1'), ['tool_result', { id: 'x' }]], { status: 'busy', messages: [tool()] }],
    ['ready during a turn keeps it busy', [['ready']], { status: 'busy', messages: [] }],
    ['result ends the turn', [['ready'], ['result', { error: false }]], { status: 'ready', messages: [] }],
    ['a failed result without errors adds nothing', [['result', { error: true, errors: [] }]], { status: 'ready', messages: [] }],
    [
      'a missing login is said once, however often the adapter finds it',
      [['login_required'], ['ready'], ['login_required'], ['result', { error: true, errors: [] }]],
      { status: 'ready', messages: [{ kind: 'login' }] },
    ],
    [
      'a failed result shows its errors, a refused tool in words',
      [['result', { error: true, errors: ['Bash: permissão negada', 'outro'] }]],
      {
        status: 'ready',
        messages: [
          {
            kind: 'error',
            text: 'O assistente tentou usar uma ferramenta fora do Kestrova e ela foi recusada. Só as ferramentas do workspace estão liberadas para ele.\noutro',
          },
        ],
      },
    ],
    ['an error with and without a message', [['error', { message: 'Falhou.' }], ['error']], { status: 'busy', messages: [{ kind: 'error', text: 'Falhou.' }, { kind: 'error', text: 'Erro do assistente.' }] }],
    ['closed keeps the messages', [['text', { text: 'a' }], ['closed', null]], { status: 'off', messages: [{ kind: 'assistant', text: 'a' }] }],
    ['other kinds change nothing', [['session', { model: 'x' }], ['text']], { status: 'busy', messages: [{ kind: 'assistant', text: '' }] }],
  ])('%s', (_label, events, expected) => {
    expect(after(events)).toEqual(expected);
  });

  it('ready opens a started session', () => {
    expect(after([['ready']], 'off').status).toBe('ready');
  });

  it('a tool call without an id still gets one', () => {
    const chat = assistantChatApply(EMPTY_CHAT, 'tool_use', { name: 'x' });
    expect(chat.messages[0].id).toMatch(/^[0-9a-f-]{36}$/);
  });
});

describe('tool lines', () => {
  it.each([
    ['mcp__kestrova-workspace__criar_instancia', { nome: 'Dev', alias: 'x' }, 'Criou instância: Dev'],
    ['mcp__kestrova-workspace__criar_banco', { nome: '', alias: 'loja' }, 'Criou banco de dados: loja'],
    ['mcp__kestrova-workspace__ver_workspace', {}, 'Leu o workspace'],
    ['mcp__kestrova-workspace__outra', null, 'outra'],
  ])('%s', (name, input, line) => {
    expect(toolLine(name, input)).toBe(line);
  });
});

describe('sending', () => {
  // The conversations' one subscription to the back end stays for the whole page.
  beforeEach(() => {
    bridge.fake.calls = [];
    bridge.fake.answer = () => Promise.resolve(null);
  });

  it('starts the session on the first message and again after a new conversation', async () => {
    await assistant_message_send('w1', '/p', 'Oi');
    await assistant_message_send('w1', '/p', 'De novo');
    expect(bridge.fake.calls).toEqual([
      { cmd: 'assistant_start', args: { workspace: 'w1', cwd: '/p', model: '' } },
      { cmd: 'assistant_send', args: { workspace: 'w1', text: 'Oi' } },
      { cmd: 'assistant_send', args: { workspace: 'w1', text: 'De novo' } },
    ]);
    expect(assistant_chat_get('w1')).toMatchObject({ status: 'busy', messages: [{ text: 'Oi' }, { text: 'De novo' }] });
    await assistant_conversation_reset('w1');
    expect(assistant_chat_get('w1')).toEqual(EMPTY_CHAT);
    await assistant_message_send('w1', '/p', 'Outra');
    expect(bridge.fake.commands().slice(3)).toEqual(['assistant_stop', 'assistant_start', 'assistant_send']);
  });

  it('a failed start leaves it off, a failed send ready', async () => {
    bridge.fake.answer = ({ cmd }) => (cmd === 'assistant_start' ? Promise.reject(new Error('Sem node.')) : Promise.resolve(null));
    await expect(assistant_message_send('w2', '/p', 'Oi')).rejects.toThrow('Sem node.');
    expect(assistant_chat_get('w2')).toEqual(EMPTY_CHAT);
    bridge.fake.answer = ({ cmd }) => (cmd === 'assistant_send' ? Promise.reject(new Error('Quebrou.')) : Promise.resolve(null));
    await expect(assistant_message_send('w2', '/p', 'Oi')).rejects.toThrow('Quebrou.');
    expect(assistant_chat_get('w2').status).toBe('ready');
  });

  it('events of the back end reach their workspace', async () => {
    await assistant_message_send('w3', '/p', 'Oi');
    bridge.fake.emit('kestrova-assistant', { workspace: 'w3', kind: 'text', payload: { text: 'Feito.' } });
    bridge.fake.emit('kestrova-assistant', { workspace: 'w3', kind: 'result', payload: { error: false } });
    expect(assistant_chat_get('w3')).toMatchObject({ status: 'ready', messages: [{ kind: 'user' }, { kind: 'assistant', text: 'Feito.' }] });
  });
});
