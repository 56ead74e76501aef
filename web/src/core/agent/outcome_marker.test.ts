import { describe, expect, it } from 'vitest';
import type { ConversationMessage } from './conversation';
import { splitOutcome } from './outcome_marker';

const answer = (text: string, state: Partial<ConversationMessage> = {}): ConversationMessage => ({
  id: 'a',
  kind: 'assistant',
  text,
  ...state,
});

describe('splitOutcome', () => {
  const done = { complete: true };
  it.each([
    { name: 'streaming approval', message: answer('**KESTROVA_APPROVED**\nOk'), decision: ['Decisão provisória · aguardando conclusão', 'approved'], body: 'Ok' },
    { name: 'complete approval', message: answer('**KESTROVA_APPROVED**\nOk', done), decision: ['Aprovado no escopo da revisão', 'approved'], body: 'Ok' },
    { name: 'failed approval', message: answer('KESTROVA_APPROVED', { complete: true, failed: true }), decision: ['Execução incompleta · entrega não aceita', 'blocked'], body: '' },
    { name: 'streaming changes', message: answer('KESTROVA_CHANGES\nx'), decision: ['Decisão provisória · aguardando conclusão', 'blocked'], body: 'x' },
    { name: 'heading and backticks', message: answer('  ## `KESTROVA_TESTS_PASSED` \t\r\nfim', done), decision: ['Testes declarados aprovados · consulte as validações', 'approved'], body: 'fim' },
    { name: 'tests failed', message: answer('KESTROVA_TESTS_FAILED', done), decision: ['Falhas encontradas · correção necessária', 'blocked'], body: '' },
    { name: 'plan only', message: answer('KESTROVA_PLAN_ONLY\n', done), decision: ['Somente análise · implementação não entregue', 'blocked'], body: '' },
    { name: 'a marker later in the text', message: answer('Texto\nKESTROVA_APPROVED', done), decision: null, body: 'Texto\nKESTROVA_APPROVED' },
    { name: 'a marker followed by words', message: answer('KESTROVA_APPROVED sim', done), decision: null, body: 'KESTROVA_APPROVED sim' },
    { name: 'a task is never read', message: { ...answer('KESTROVA_APPROVED', done), kind: 'task' as const }, decision: null, body: 'KESTROVA_APPROVED' },
  ])('$name', ({ message, decision, body }) => {
    const result = splitOutcome(message);
    expect([result.decision && [result.decision.text, result.decision.style], result.body]).toEqual([decision, body]);
  });
});
