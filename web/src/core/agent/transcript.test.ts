import { describe, expect, it } from 'vitest';
import { agentEvent } from '../testing/agent_event';
import { cleanForTerminal, transcriptText } from './transcript';

describe('cleanForTerminal', () => {
  it.each([
    ['a\nb\r\nc', 'a\r\nb\r\nc'],
    ['\x1b[31mvermelho\x1b[0m', '[31mvermelho[0m'],
    ['tab\tfica\rcr', 'tab\tfica\rcr'],
    ['\x00\x07\x0b\x0c\x1f\x7fx', 'x'],
  ])('%j', (text, expected) => {
    expect(cleanForTerminal(text)).toBe(expected);
  });
});

describe('transcriptText', () => {
  it.each([
    { kind: 'text', payload: { text: 'olá\n' }, expected: 'olá\r\n' },
    { kind: 'tool', payload: { name: 'Bash' }, expected: '\r\n\x1b[36m› Bash\x1b[0m\r\n' },
    { kind: 'tool', payload: {}, expected: '\r\n\x1b[36m› ferramenta\x1b[0m\r\n' },
    { kind: 'session', payload: { model: 'opus' }, expected: '\x1b[36mClaude Code\x1b[0m · opus\r\n\r\n' },
    { kind: 'session', payload: {}, expected: '\x1b[36mClaude Code\x1b[0m · sonnet\r\n\r\n' },
    { kind: 'task', payload: { text: 'x'.repeat(3_001) }, expected: `\r\n\x1b[32m❯ Tarefa recebida\x1b[0m\r\n${'x'.repeat(3_000)}\r\n\r\n` },
    { kind: 'result', payload: { cancelled: true, error: true }, expected: '\r\n\x1b[33mTurno cancelado\x1b[0m\r\n\r\n' },
    { kind: 'result', payload: { error: true }, expected: '\r\n\x1b[31mTurno com erro\x1b[0m\r\n\r\n' },
    { kind: 'result', payload: {}, expected: '\r\n\x1b[32mTurno concluído\x1b[0m\r\n\r\n' },
    { kind: 'auto_result', payload: {}, expected: '\r\n\x1b[32mResultado do processo em segundo plano lido\x1b[0m\r\n\r\n' },
    { kind: 'state', payload: { state: 'idle' }, expected: '' },
  ])('$kind $payload', ({ kind, payload, expected }) => {
    expect(transcriptText(agentEvent(kind, payload), 'Claude Code', 'sonnet')).toBe(expected);
  });

  it('falls back to the default model text', () => {
    expect(transcriptText(agentEvent('session'), 'Codex CLI', '')).toBe('\x1b[36mCodex CLI\x1b[0m · modelo padrão\r\n\r\n');
  });
});
