// The block a manual link hands to its target's terminal: the rules that apply
// there, the link's instruction and the shared context.
import type { LinkData } from '../model/types';

export interface ContextSources {
  global: string;
  workspace: string;
  target: string;
  link: Partial<LinkData>;
}

export function manualContextBlock({ global, workspace, target, link }: ContextSources): string {
  const sections: [string, string, boolean][] = [
    ['REGRAS GLOBAIS', global, false],
    ['REGRAS DO WORKSPACE', workspace, false],
    ['PAPEL DO DESTINATÁRIO', target, false],
    ['INSTRUÇÃO DA LIGAÇÃO', link.instructions ?? '', true],
    ['CONTEXTO COMPARTILHADO', link.context ?? '', true],
  ];
  return sections
    .filter(([, text, always]) => always || text.trim() !== '')
    .map(([heading, text]) => `${heading}\n${text}`)
    .join('\n\n');
}
