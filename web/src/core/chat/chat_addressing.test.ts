import { describe, expect, it } from 'vitest';
import { chatRecipients, mentionParts, relayMentions, type ChatAgent } from './chat_addressing';

const agent = (id: string, name: string): ChatAgent => ({ id, name, role: 'Desenvolvedor', tool: 'claude', avatar: { shape: 'pilula', eyes: 'pontos', color: 'tool' } });

const AGENTS = [agent('a', 'Ana'), agent('b', 'Bruno'), agent('d', 'Dev'), agent('dl', 'Dev Líder'), agent('c', 'C++'), agent('e', 'Élia')];

describe('chatRecipients', () => {
  it.each([
    ['nobody named', 'como estão as coisas?', []],
    ['a name and a comma opens the message', 'Ana, revise o login', ['a']],
    ['a name and a colon, with "@" and in another case', '  @bruno: rode os testes', ['b']],
    ['a name without comma or colon is not an address', 'Ana revise o login', []],
    ['the longer of two names that share a start', 'Dev Líder, distribua as tarefas', ['dl']],
    ['two "@" mentions anywhere', 'preciso de @Ana e de @Bruno aqui', ['a', 'b']],
    ['an address and a mention together, in the agents\' order', 'Bruno, fale com @Ana', ['a', 'b']],
    ['a mention only on a quoted line', '> @Ana disse isso\nconcordo', []],
    ['an address after a quoted block', '> citação\nAna: e agora?', ['a']],
    ['"@todos" reaches everyone', 'bom dia @todos', AGENTS.map((entry) => entry.id)],
    ['"@todos" followed by a word character', 'veja @todosJuntos', []],
    ['"@" right after a letter or digit (an e-mail)', 'escreva para ana@Ana.com ou x1@Bruno', []],
    ['a name followed by a word character', 'oi @Anabela', []],
    ['a name with pattern characters, taken literally', 'olá @C++ e @C', ['c']],
    ['an accented name in another case', '@ÉLIA, veja isto', ['e']],
    ['a name followed by an accented letter is another word', '@Anaé', []],
  ])('%s', (_name, text, expected) => {
    expect(chatRecipients(text, AGENTS)).toEqual(expected);
  });
});

describe('relayMentions', () => {
  it.each([
    ['a line that opens with "@" and another agent', 'feito.\n  @Bruno confira, por favor', 'a', ['b']],
    ['the same mention in the middle of a line', 'peça ao @Bruno para conferir', 'a', []],
    ['the author mentioning itself', '@Ana anotei', 'a', []],
    ['several lines, in the agents\' order', '@Bruno teste\n@Ana veja', 'd', ['a', 'b']],
    ['quoted lines are not excluded', '> @Bruno', 'a', []],
    ['a name without "@" at the start of a line', 'Bruno, confira', 'a', []],
    ['a longer word after the name', '@Brunos aqui', 'a', []],
  ])('%s', (_name, reply, author, expected) => {
    expect(relayMentions(reply, AGENTS, author)).toEqual(expected);
  });
});

describe('mentionParts', () => {
  const shown = (text: string) => mentionParts(text, ['Dev', 'Dev Líder', 'C++']).map((part) => (part.mention ? `[${part.text}]` : part.text)).join('');
  it.each([
    ['the longer name first', 'fale com @Dev Líder e @dev', 'fale com [@Dev Líder] e [@dev]'],
    ['"todos" and a literal name', '@todos, @C++ compila', '[@todos], [@C++] compila'],
    ['a name followed by a word character', '@Devs e @todosx', '@Devs e @todosx'],
    ['no mention at all', 'nada aqui', 'nada aqui'],
  ])('%s', (_name, text, expected) => {
    expect(shown(text)).toBe(expected);
  });
});
