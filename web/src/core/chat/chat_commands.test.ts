import { describe, expect, it } from 'vitest';
import type { ChatAgent } from './chat_addressing';
import { chatCommand, chatMenu, pickEntry, quoteReply, withChip } from './chat_commands';

const agent = (id: string, name: string, role: string): ChatAgent => ({ id, name, role, tool: 'claude', avatar: { shape: 'pilula', eyes: 'pontos', color: 'tool' } });
const AGENTS = [agent('a', 'Ana', 'Desenvolvedor'), agent('b', 'Bruno', 'Revisor')];

describe('chatCommand', () => {
  it.each([
    ['a command in another case', '/STOP', ['stop', '']],
    ['a command and its argument', '/summary  @Ana agora', ['summary', '@Ana agora']],
    ['a name that is not a command is a message', '/deploy agora', null],
    ['a slash later in the text', 'veja /stop', null],
  ])('%s', (_name, draft, expected) => {
    const found = chatCommand(draft);
    expect(found && [found.command.name, found.argument]).toEqual(expected);
  });
});

describe('chatMenu', () => {
  const labels = (draft: string, dismissed: string | null = null) => chatMenu(draft, draft.length, dismissed, AGENTS)?.entries.map((entry) => entry.label) ?? null;
  it.each([
    ['"/" lists every command', '/', ['/summary', '/continue', '/stop', '/export', '/clear', '/help']],
    ['the typed start filters them', '/c', ['/continue', '/clear']],
    ['"@" lists the agents and everyone', 'oi @', ['@Ana', '@Bruno', '@todos']],
    ['the typed text is looked for anywhere in the name', 'oi @RU', ['@Bruno']],
    ['nothing matches: no menu', '@zz', null],
    ['after Escape the menu stays closed for that draft', '/', null, '/'],
  ])('%s', (_name, draft, expected, dismissed?: string) => {
    expect(labels(draft, dismissed ?? null)).toEqual(expected);
  });

  it('runs a command without argument at once and only inserts one with an argument', () => {
    const entries = chatMenu('/s', 2, null, AGENTS)!.entries;
    expect(entries.map((entry) => [entry.insert, entry.runs?.name ?? null])).toEqual([
      ['/summary ', null],
      ['/stop ', 'stop'],
    ]);
  });
});

describe('composer edits', () => {
  it('replaces the "@" token and joins the rest of the draft after it', () => {
    const menu = chatMenu('fale com @br', 12, null, AGENTS)!;
    expect(pickEntry('fale com @br   agora', 12, menu.at, menu.entries[0])).toEqual({ text: 'fale com @Bruno agora', caret: 16 });
  });

  it('quotes up to four non-blank lines cut at 160 characters, calls the agent and keeps the draft', () => {
    const text = `um\n\ndois\ntrês\n${'x'.repeat(161)}\ncinco`;
    expect(quoteReply(text, 'Ana', '  e então? ')).toBe(`> um\n> dois\n> três\n> ${'x'.repeat(160)}…\n\n@Ana e então?`);
    expect(quoteReply('oi', null, '')).toBe('> oi\n\n');
  });

  it.each([
    ['an empty draft', '', '@Ana '],
    ['a draft with trailing blanks', 'olá  ', 'olá @Ana '],
  ])('a chip after %s', (_name, draft, expected) => {
    expect(withChip(draft, 'Ana')).toBe(expected);
  });
});
