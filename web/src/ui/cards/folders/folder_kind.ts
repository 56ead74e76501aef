// Arquivos: a folder or file of reference material, PDFs included, that
// linked agents consult.
import { FolderOpen } from 'lucide-react';
import { registerCardKind, type CardPanel } from '../card_registry';
import { lazyPanel } from '../lazy_panel';
import { FolderNode } from './FolderNode';

registerCardKind({
  list: 'folders',
  node: FolderNode,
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
