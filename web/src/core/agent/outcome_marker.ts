// The outcome marker an agent may put on the first line of an answer, and the
// decision line shown for it.
import type { ConversationMessage } from './conversation';

const MARKERS = [
  'KESTROVA_APPROVED',
  'KESTROVA_CHANGES',
  'KESTROVA_BLOCKED',
  'KESTROVA_IMPLEMENTED',
  'KESTROVA_NO_CHANGES',
  'KESTROVA_PLAN_ONLY',
  'KESTROVA_TESTS_PASSED',
  'KESTROVA_TESTS_FAILED',
] as const;
type Marker = (typeof MARKERS)[number];

const MARKER_LINE = new RegExp(`^\\s*(?:#+ *)?[*\`]*(${MARKERS.join('|')})[*\`]*[ \\t]*(?:\\r?\\n|$)`);

const APPROVING: readonly Marker[] = ['KESTROVA_APPROVED', 'KESTROVA_TESTS_PASSED'];

const COMPLETE_TEXTS: Record<Marker, string> = {
  KESTROVA_APPROVED: 'Aprovado no escopo da revisão',
  KESTROVA_TESTS_PASSED: 'Testes declarados aprovados · consulte as validações',
  KESTROVA_CHANGES: 'Solicita alterações',
  KESTROVA_TESTS_FAILED: 'Falhas encontradas · correção necessária',
  KESTROVA_IMPLEMENTED: 'Implementação relatada · seguindo para revisão',
  KESTROVA_NO_CHANGES: 'Nenhuma alteração necessária · consulte a justificativa',
  KESTROVA_PLAN_ONLY: 'Somente análise · implementação não entregue',
  KESTROVA_BLOCKED: 'Revisão bloqueada',
};

export interface Decision {
  text: string;
  style: 'approved' | 'blocked';
}

// The body without its marker line, and the decision line when there was one.
export function splitOutcome(message: ConversationMessage): { body: string; decision: Decision | null } {
  const found = message.kind === 'assistant' ? MARKER_LINE.exec(message.text) : null;
  if (!found) return { body: message.text, decision: null };
  const marker = found[1] as Marker;
  const body = message.text.slice(found[0].length);
  const approving = APPROVING.includes(marker);
  if (!message.complete)
    return { body, decision: { text: 'Decisão provisória · aguardando conclusão', style: approving ? 'approved' : 'blocked' } };
  if (message.failed) return { body, decision: { text: 'Execução incompleta · entrega não aceita', style: 'blocked' } };
  return { body, decision: { text: COMPLETE_TEXTS[marker], style: approving ? 'approved' : 'blocked' } };
}
