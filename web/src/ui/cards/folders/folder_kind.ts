// Arquivos: a folder or file of reference material, PDFs included, that
// linked agents consult.
import { FolderOpen } from 'lucide-react';
import type { ComponentType } from 'react';
import type { CardBase, Workspace } from '../../../core/model/types';
import { registerCardKind } from '../card_registry';
import { FolderNode } from './FolderNode';
import { FolderPanel } from './FolderPanel';

registerCardKind({
  list: 'folders',
  node: FolderNode,
  panel: FolderPanel as ComponentType<{ workspace: Workspace; card: CardBase }>,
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
