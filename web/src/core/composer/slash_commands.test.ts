import { describe, expect, it } from 'vitest';
import { commandSuggestions, parseSlash } from './slash_commands';

describe('parseSlash', () => {
  it.each([
    ['/help', { command: 'help', argument: '' }],
    ['  /MODEL   opus  ', { command: 'model', argument: 'opus' }],
    ['/resume busca longa', { command: 'resume', argument: 'busca longa' }],
    ['/foo', null],
    ['olá /help', null],
    ['/', null],
  ])('%s', (text, expected) => {
    expect(parseSlash(text)).toEqual(expected);
  });
});

describe('commandSuggestions', () => {
  it.each([
    ['', ['clear', 'compact', 'status', 'usage', 'model', 'effort', 'resume', 'login', 'help']],
    ['mo', ['model']],
    ['C', ['clear', 'compact']],
    ['model', []],
    ['x', []],
  ])('"%s"', (word, expected) => {
    expect(commandSuggestions(word).map((command) => command.name)).toEqual(expected);
  });
});
