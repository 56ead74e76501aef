import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../model/types';
import type { ChatAgent } from './chat_addressing';
import { attachmentPhrase, chatMarkdown, chatPrompt, deliveryLabel, stepText, typingLine } from './chat_texts';

const agent = (id: string, name: string, role: string): ChatAgent => ({ id, name, role, tool: 'claude', avatar: { shape: 'pilula', eyes: 'pontos', color: 'tool' } });
const ANA = agent('a', 'Ana', 'Desenvolvedor');
const BRUNO = agent('b', 'Bruno', 'Revisor');
const CAIO = agent('c', 'Caio', 'Testador');

const message = (fields: Partial<ChatMessage>): ChatMessage => ({ id: 'm', time: 0, from: 'user', name: 'Você', text: '', ...fields });

describe('stepText', () => {
  it.each([
    ['plan', { kind: 'plan', label: 'Plano', detail: '3 itens' }, 'Atualizando o plano'],
    ['read with a detail', { kind: 'read', label: 'Read', detail: 'src/a.ts' }, 'Lendo src/a.ts'],
    ['edit without a detail', { kind: 'edit', label: 'Edit' }, 'Editando'],
    ['search', { kind: 'search', detail: 'TODO' }, 'Buscando TODO'],
    ['command', { kind: 'command', detail: 'npm test' }, 'Rodando npm test'],
    ['web', { kind: 'web', detail: 'vitest docs' }, 'Pesquisando vitest docs'],
    ['a consultation tool', { kind: 'mcp', label: 'kestrova-f1', detail: 'consultar_arquivos_do_cliente' }, 'Consultando arquivos do cliente'],
    ['another tool with a detail', { kind: 'mcp', label: 'kestrova-log', detail: 'log_ler' }, 'Consultando kestrova-log · log_ler'],
    ['another tool without one', { kind: 'mcp', label: 'kestrova-log' }, 'Consultando kestrova-log'],
    ['a sub-agent with a detail', { kind: 'subagent', label: 'Explore', detail: 'achar testes' }, 'Sub-agente Explore: achar testes'],
    ['a sub-agent without one', { kind: 'subagent', label: 'Explore' }, 'Sub-agente Explore'],
    ['a skill', { kind: 'skill', label: 'pdf', detail: 'x' }, 'Usando pdf'],
    ['another kind with label and detail', { kind: 'todo', label: 'Lista', detail: '2' }, 'Lista · 2'],
    ['another kind with a label only', { kind: 'todo', label: 'Lista' }, 'Lista'],
    ['another kind with nothing', { kind: 'todo' }, 'Trabalhando'],
    ['a kind that is an object key of every object', { kind: 'toString', label: 'x' }, 'x'],
  ])('%s', (_name, activity, expected) => {
    expect(stepText(activity)).toBe(expected);
  });
});

describe('typingLine', () => {
  it.each([
    ['the last non-blank line, trimmed', 'primeira\n  segunda linha  \n\n   \n', 'segunda linha'],
    ['nothing streamed', '', ''],
    ['exactly 160 characters', 'x'.repeat(160), 'x'.repeat(160)],
    ['longer: the last 160 after "…"', `a${'y'.repeat(160)}`, `…${'y'.repeat(160)}`],
  ])('%s', (_name, streamed, expected) => {
    expect(typingLine(streamed)).toBe(expected);
  });
});

describe('attachments', () => {
  it.each([
    [1, '1 imagem anexada'],
    [2, '2 imagens anexadas'],
    [0, '0 imagens anexadas'],
  ])('%i image(s)', (count, expected) => {
    expect(attachmentPhrase(count)).toBe(expected);
  });

  it('labels a delivery with its text, or the attachment phrase without one', () => {
    expect(deliveryLabel('Time', 'Usuário', 'oi', 0)).toBe('Chat Time · Usuário: oi');
    expect(deliveryLabel('Time', 'Ana', '', 2)).toBe('Chat Time · Ana: 2 imagens anexadas');
  });
});

describe('chatPrompt', () => {
  it('gives the chat, the company, the rules, the recent conversation and the message', () => {
    const history = [
      message({ name: 'Você', text: 'Vejam a tela', images: [{ name: 'a.png', mediaType: 'image/png', data: '' }] }),
      message({ from: 'system', name: 'Kestrova', text: 'A resposta de Bruno foi cancelada.' }),
    ];
    const prompt = chatPrompt({ chatName: 'Time', agent: ANA, agents: [ANA, BRUNO, CAIO], history, sender: 'Bruno', text: '@Ana confira o login', images: 1 });
    expect(prompt).toBe(
      [
        'CHAT EM GRUPO "Time"',
        '',
        'Você é Ana numa conversa em grupo com o usuário e com Bruno (Revisor), Caio (Testador).',
        '',
        'Responda em português, direto e curto, como numa conversa. Se a mensagem pedir trabalho, faça com as suas ferramentas e conte o que fez.',
        '',
        'Se lançar algo em segundo plano, diga o que ficou rodando e encerre o turno. Quando o processo terminar, a sua resposta volta para este chat sozinha, sem ninguém perguntar.',
        '',
        'Para falar com outro agente, comece uma linha da resposta com @Nome dele. Só chame outro agente quando precisar dele.',
        '',
        'CONVERSA RECENTE',
        'Você: Vejam a tela [1 imagem anexada]',
        '',
        'Kestrova: A resposta de Bruno foi cancelada.',
        '',
        'MENSAGEM PARA VOCÊ',
        'Bruno: @Ana confira o login',
        '',
        'A mensagem vem com 1 imagem anexada. Olhe as imagens antes de responder.',
      ].join('\n'),
    );
  });

  it('leaves out the other agents, the mention rule, the history and the images when there are none', () => {
    const prompt = chatPrompt({ chatName: 'Solo', agent: ANA, agents: [ANA], history: [], sender: 'Usuário', text: 'oi', images: 0 });
    expect(prompt.split('\n\n')).toEqual([
      'CHAT EM GRUPO "Solo"',
      'Você é Ana numa conversa em grupo com o usuário.',
      expect.stringContaining('Responda em português'),
      expect.stringContaining('Se lançar algo'),
      'MENSAGEM PARA VOCÊ\nUsuário: oi',
    ]);
  });

  it('keeps the last 20 messages and cuts texts over 1,500 characters', () => {
    const history = Array.from({ length: 22 }, (_, i) => message({ name: `m${i}`, text: i === 21 ? 'é'.repeat(1_501) : i === 20 ? 'x'.repeat(1_500) : 't' }));
    const prompt = chatPrompt({ chatName: 'T', agent: ANA, agents: [ANA], history, sender: 'Usuário', text: 'oi', images: 0 });
    const recent = prompt.split('CONVERSA RECENTE\n')[1].split('\n\nMENSAGEM PARA VOCÊ')[0].split('\n\n');
    expect(recent).toHaveLength(20);
    expect(recent[0]).toBe('m2: t');
    expect(recent[18]).toBe(`m20: ${'x'.repeat(1_500)}`);
    expect(recent[19]).toBe(`m21: ${'é'.repeat(1_500)}…`);
  });
});

describe('chatMarkdown', () => {
  it('writes the heading, notices as quotes and messages with author, time, text and images', () => {
    const time = Date.UTC(2026, 0, 5, 14, 30);
    const when = new Date(time).toLocaleString('pt-BR');
    const markdown = chatMarkdown('Time', [
      message({ time, text: 'Olhem', images: [{ name: 'a.png', mediaType: 'image/png', data: '' }, { name: 'b.jpg', mediaType: 'image/jpeg', data: '' }] }),
      message({ from: 'system', name: 'Kestrova', text: 'Não deu para começar conversa nova em:\n- Ana: falhou' }),
      message({ from: 'a', name: 'Ana', time, text: '' }),
    ]);
    expect(markdown).toBe(
      [
        '# Time',
        '',
        `**Você** · ${when}`,
        '',
        'Olhem',
        '',
        '_2 imagens anexadas: a.png, b.jpg_',
        '',
        '> Não deu para começar conversa nova em:',
        '> - Ana: falhou',
        '',
        `**Ana** · ${when}`,
        '',
      ].join('\n'),
    );
  });
});
