// Arquivos: a folder or file of reference material, PDFs included, that
// linked agents consult.
import { FolderOpen } from 'lucide-react';
import { registerCardKind, type CardPanel } from '../card_registry';
import { lazyNode, lazyPanel } from '../lazy_parts';

registerCardKind({
  list: 'folders',
  node: lazyNode(() => import('./FolderNode').then((module) => module.FolderNode)),
  panel: lazyPanel(() => import('./FolderPanel').then((module) => module.FolderPanel as CardPanel)),
  edge: { className: 'folder-edge', label: () => 'arquivos' },
  catalogue: {
    name: 'Arquivos',
    category: 'Projeto',
    color: '#edc781',
    tags: ['Arquivos', 'Documentação'],
    description: 'Cards de arquivos e pastas no workspace: ligue a um terminal e o agente consulta ali quando a tarefa pedir.',
    icon: FolderOpen,
  },
  menuItem: '+ Arquivo',
});
