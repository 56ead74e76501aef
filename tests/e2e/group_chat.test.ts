// Group chat cards against the real back end, with the test adapter standing in
// for both agents: a conversation cleared while the sessions are closed; a
// message to everyone that opens both sessions; one addressed to one agent;
// agents calling each other until the seventh relay waits for /continue; /stop
// of two answering agents, whose cancelled turns leave no notice; and a
// history that keeps its newest 200 messages.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { instanceCard } from './support/canvas_page';
import { drawLink, programWithTestAdapter, statusPill } from './support/agent_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const answer = (text: string) => [{ emit: { type: 'result', payload: { error: false, text, errors: [] } } }];
// The prompt of a delivery to `agent` whose message is `message` ("<sender>: <text>").
const to = (agent: string, message: string) => [`Você é ${agent} numa`, `MENSAGEM PARA VOCÊ\n${message}`];

const PLAN = {
  echo: false,
  tasks: [
    { match: to('Ana', 'Usuário: bom dia a todos'), actions: answer('Bom dia da Ana.') },
    { match: to('Bia', 'Usuário: bom dia a todos'), actions: answer('Bom dia da Bia.') },
    { match: to('Bia', 'Usuário: Bia, qual o status?'), actions: answer('Status: tudo certo.') },
    { match: to('Ana', 'Usuário: @Ana pingue'), actions: answer('@Bia pingue') },
    { match: to('Ana', 'Bia: @Ana pingue'), actions: answer('@Bia pingue') },
    { match: to('Bia', 'Ana: @Bia pingue'), actions: answer('@Ana pingue') },
    // A turn that goes on until it is interrupted.
    { match: 'Usuário: @Ana e @Bia, pensem devagar', actions: [{ emit: { type: 'text', payload: { text: 'pensando com calma' } } }] },
    { match: to('Ana', 'Usuário: resumo do arquivo'), actions: answer('Arquivo em dia.') },
    // What Claude Code says without a login.
    {
      match: to('Bia', 'Usuário: @Bia, revise'),
      actions: [{ emit: { type: 'result', payload: { error: true, text: '', errors: ['Not logged in · Please run /login'] } } }],
    },
  ],
};

const OLD = Array.from({ length: 199 }, (_, i) => ({ id: `old-${i}`, time: 1_700_000_000_000 + i, from: 'user', name: 'Você', text: `mensagem antiga ${i}` }));

describe('group chat cards', () => {
  const home = new DataHome();
  vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
  vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify(PLAN));
  const agent = (id: string, name: string, y: number) => ({
    id,
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: { x: 900, y },
    style: { width: 560, height: 400 },
    data: { name, tool: 'claude', role: 'Livre', instructions: '', cwd: home.root },
  });
  const chat = (id: string, name: string, x: number, links: string[], messages: unknown[]) => ({ id, name, position: { x, y: 40 }, size: { width: 420, height: 560 }, links, messages });
  const said = (id: string, text: string) => ({ id, time: 1_700_000_000_000, from: 'user', name: 'Você', text });
  const workspace = {
    id: 'w1',
    name: 'Time',
    cwd: home.root,
    instructions: '',
    nodes: [agent('i-ana', 'Ana', 40), agent('i-bia', 'Bia', 470)],
    edges: [],
    viewport: { x: 0, y: 0, zoom: 0.7 },
    chats: [chat('c-time', 'Time', 20, ['i-ana', 'i-bia'], [said('s1', 'conversa anterior'), said('s2', 'mais uma')]), chat('c-arquivo', 'Arquivo', 460, ['i-ana'], OLD)],
  };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', workspaces: [workspace] }));
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  const card = (name: string) => page.getByRole('group', { name: `Chat ${name}`, exact: true });
  const texts = (name: string) => card(name).locator('.chat-bubble').allInnerTexts();
  const countOf = async (name: string, text: string) => (await texts(name)).filter((entry) => entry === text).length;
  const storedChat = (id: string) =>
    (home.storedSnapshot() as unknown as { workspaces: { chats: { id: string; links: string[]; messages: { text: string }[] }[] }[] } | null)?.workspaces[0].chats.find(
      (entry) => entry.id === id,
    );
  const storedMessages = (id: string) => storedChat(id)?.messages ?? [];

  async function say(name: string, text: string): Promise<void> {
    const field = card(name).getByRole('textbox', { name: 'Mensagem para o chat', exact: true });
    await field.fill(text);
    await field.press('Enter');
  }

  const idle = (name: string) => statusPill(instanceCard(page, name)).getByText('pronto').waitFor();

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
    await card('Time').waitFor();
  });
  afterAll(() => vi.unstubAllEnvs());
  afterEach(() => expect(problems).toEqual([]));

  it('clears the conversation while the agents\u2019 sessions are closed', async () => {
    expect(await texts('Time')).toEqual(['conversa anterior', 'mais uma']);
    await card('Time').getByRole('button', { name: 'Limpar conversa', exact: true }).click();
    await card('Time').getByText('Comece a conversa').waitFor();
    await expect.poll(() => storedMessages('c-time').length).toBe(0);
    expect(await card('Time').getByText('Não deu para começar conversa nova em:').count()).toBe(0);
  });

  it('sends a message that names nobody to both agents, opening their sessions', async () => {
    await say('Time', 'bom dia a todos');
    await card('Time').getByText('Bom dia da Ana.').waitFor({ timeout: 30_000 });
    await card('Time').getByText('Bom dia da Bia.').waitFor({ timeout: 30_000 });
    await Promise.all([idle('Ana'), idle('Bia')]);
  });

  it('sends a message addressed to one agent to that agent only', async () => {
    await say('Time', 'Bia, qual o status?');
    await card('Time').getByText('Status: tudo certo.').waitFor();
    // Ana would have echoed a prompt she had no answer for; her next task is this one.
    await say('Time', 'bom dia a todos');
    await expect.poll(() => countOf('Time', 'Bom dia da Ana.')).toBe(2);
    await expect.poll(() => countOf('Time', 'Bom dia da Bia.')).toBe(2);
    expect((await texts('Time')).some((text) => text.includes('MENSAGEM PARA VOCÊ'))).toBe(false);
    // Arrow Up in the empty composer brings back the latest message sent.
    const field = card('Time').getByRole('textbox', { name: 'Mensagem para o chat', exact: true });
    await field.press('ArrowUp');
    expect(await field.inputValue()).toBe('bom dia a todos');
    await field.fill('');
  });

  it('holds the seventh relay of a round until /continue', async () => {
    const limit = () => card('Time').getByText(/^Limite de 6 respostas entre agentes nesta rodada\./);
    const pingues = async () =>
      (await card('Time').locator('.chat-message:not(.mine) .chat-bubble').allInnerTexts()).filter((text) => text.endsWith(' pingue')).length;
    // Each relay is a turn of its own, and a busy machine can take longer
    // than one wait's bound for a whole round: each answer is waited on.
    const answersUpTo = async (count: number) => {
      for (let shown = await pingues(); shown < count; shown = await pingues()) await expect.poll(pingues).toBeGreaterThan(shown);
    };
    await say('Time', '@Ana pingue');
    await answersUpTo(7);
    await limit().waitFor();
    // Ana's answer to the user, then six relays; the seventh waits.
    expect(await pingues()).toBe(7);
    await say('Time', '/continue');
    // The released relay spends one of the six: five more, and the sixth waits.
    await answersUpTo(13);
    await expect.poll(() => limit().count()).toBe(2);
    expect(await pingues()).toBe(13);
    await Promise.all([idle('Ana'), idle('Bia')]);
  });

  it('stops both agents with /stop and says nothing of their cancelled answers', async () => {
    await say('Time', '@Ana e @Bia, pensem devagar');
    await card('Time').getByRole('status', { name: 'Ana está respondendo', exact: true }).getByText('pensando com calma').waitFor();
    await card('Time').getByRole('status', { name: 'Bia está respondendo', exact: true }).getByText('pensando com calma').waitFor();
    await say('Time', '/stop');
    await card('Time').getByText(/^Você interrompeu (Ana, Bia|Bia, Ana)\.$/).waitFor();
    await Promise.all([idle('Ana'), idle('Bia')]);
    expect(await card('Time').locator('.chat-typing').count()).toBe(0);
    expect(await card('Time').getByText(/foi cancelada/).count()).toBe(0);
    await say('Time', '/stop');
    await card('Time').getByText('Ninguém está respondendo agora.').waitFor();
  });

  it('keeps the newest 200 messages', async () => {
    await say('Arquivo', 'resumo do arquivo');
    await card('Arquivo').getByText('Arquivo em dia.').waitFor();
    // 199 kept, then the message and its answer: the oldest goes once the answer is saved.
    await expect.poll(() => storedMessages('c-arquivo').at(-1)?.text).toBe('Arquivo em dia.');
    const stored = storedMessages('c-arquivo');
    expect(stored).toHaveLength(200);
    expect([stored[0].text, stored.at(-2)!.text, stored.at(-1)!.text]).toEqual(['mensagem antiga 1', 'resumo do arquivo', 'Arquivo em dia.']);
    expect(await card('Arquivo').locator('.chat-message').count()).toBe(200);
  });

  it('answers for an agent without a login with the way to Contas, under a mention that stays legible', async () => {
    await say('Time', '@Bia, revise');
    const refusal = card('Time').locator('.chat-message.error', { hasText: 'O Claude Code não está conectado a uma conta.' });
    await refusal.waitFor();
    const mention = card('Time').locator('.chat-message.mine .chat-mention', { hasText: '@Bia' }).last();
    const [ink, fill] = await mention.evaluate((element) => [
      getComputedStyle(element).color,
      getComputedStyle(element.closest('.chat-bubble')!).backgroundColor,
    ]);
    expect(ink).not.toBe(fill);
    await refusal.getByRole('button', { name: 'Abrir Contas', exact: true }).click();
    await page.locator('.settings-nav').getByRole('button', { name: 'Contas', exact: true }).and(page.locator('[aria-current="page"]')).waitFor();
    await page.keyboard.press('Escape');
  });

  it('links another agent by a drag from the chat\u2019s border', async () => {
    await drawLink(page, card('Arquivo'), instanceCard(page, 'Bia'));
    await expect.poll(() => storedChat('c-arquivo')?.links).toEqual(['i-ana', 'i-bia']);
    await card('Arquivo').getByText('2 agentes').waitFor();
  });
});
