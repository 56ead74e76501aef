import { describe, expect, it } from 'vitest';
import { backgroundKey, historyOffered } from './background_task';

describe('backgroundKey', () => {
  const idle = { turn: 'idle' as const, foreground: 0, text: 'tarefa', approvalPending: false };
  it.each([
    { name: 'a foreground command of a working turn goes to the background', state: { ...idle, turn: 'working' as const, foreground: 1 }, action: 'command' },
    { name: 'a working turn without one opens the dialog', state: { ...idle, turn: 'working' as const }, action: 'dialog' },
    { name: 'a cancelling turn does not send its command', state: { ...idle, turn: 'cancelling' as const, foreground: 1 }, action: 'dialog' },
    { name: 'an idle turn with text opens the dialog', state: idle, action: 'dialog' },
    { name: 'a blank text does nothing', state: { ...idle, text: '  ' }, action: null },
    { name: 'a pending approval does nothing', state: { ...idle, approvalPending: true }, action: null },
  ])('$name', ({ state, action }) => {
    expect(backgroundKey(state)).toBe(action);
  });
});

describe('historyOffered', () => {
  const shown = { tool: 'claude', model: 'opus', effort: 'high' };
  it.each([
    { name: 'Claude Code unchanged', tool: 'claude', choice: shown, offered: true },
    { name: 'another model', tool: 'claude', choice: { ...shown, model: 'haiku' }, offered: false },
    { name: 'another effort', tool: 'claude', choice: { ...shown, effort: '' }, offered: false },
    { name: 'another tool', tool: 'claude', choice: { tool: 'codex', model: 'opus', effort: 'high' }, offered: false },
    { name: 'an instance of another tool', tool: 'codex', choice: { ...shown, tool: 'codex' }, offered: false },
  ])('$name', ({ tool, choice, offered }) => {
    expect(historyOffered(tool, { ...shown, tool }, choice)).toBe(offered);
  });
});
