// A workspace tab's attention class and tooltip from its instances' marks.
import type { Workspace } from '../../core/model/types';

export const TAB_HINT = 'Botão direito para opções · duplo clique para renomear';

export function tabAttention(workspace: Workspace, attention: Record<string, 'question' | 'error'>) {
  const marks = workspace.nodes.map((node) => attention[node.id]);
  const waiting = marks.filter((mark) => mark === 'question').length;
  const failed = marks.filter((mark) => mark === 'error').length;
  const parts = [
    waiting === 1 ? '1 agente aguardando você' : waiting > 1 ? `${waiting} agentes aguardando você` : '',
    failed === 1 ? '1 agente parou com erro' : failed > 1 ? `${failed} agentes pararam com erro` : '',
  ].filter(Boolean);
  const summary = parts.join(' · ');
  return {
    className: waiting > 0 ? 'pending-question' : failed > 0 ? 'pending-error' : '',
    title: summary ? `${summary}\n${TAB_HINT}` : TAB_HINT,
  };
}
