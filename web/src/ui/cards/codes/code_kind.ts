// Code: a project folder shown read-only, with its changes; linked agents
// receive snippets of it and may open the viewer at a line.
import { Code2 } from 'lucide-react';
import { registerCardKind, type CardPanel } from '../card_registry';
import { lazyNode, lazyPanel } from '../lazy_parts';

registerCardKind({
  list: 'codes',
  node: lazyNode(() => import('./CodeNode').then((module) => module.CodeNode)),
  panel: lazyPanel(() => import('./CodePanel').then((module) => module.CodePanel as CardPanel)),
  edge: { className: 'code-edge', label: () => 'código' },
  catalogue: {
    name: 'Código',
    category: 'Projeto',
    color: '#7ad1a8',
    tags: ['Código', 'Diff', 'Busca'],
    description:
      'Veja o código do projeto em tela cheia, só leitura: árvore de arquivos, busca, o que mudou desde o último commit, e mande um trecho para um agente com arquivo e linha.',
    icon: Code2,
  },
  menuItem: '+ Código',
});
