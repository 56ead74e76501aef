// Notas: personal sticky notes on the canvas, never linked to agents.
import { StickyNote } from 'lucide-react';
import { NOTE_MIN_SIZE, NOTE_SIZE } from '../../../core/model/notes';
import { registerCardKind } from '../card_registry';
import { lazyNode } from '../lazy_parts';

registerCardKind({
  list: 'notes',
  node: lazyNode(() => import('./NoteNode').then((module) => module.NoteNode)),
  size: { initial: NOTE_SIZE, min: NOTE_MIN_SIZE },
  dragHandle: '.note-strip',
  catalogue: {
    name: 'Notas',
    category: 'Projeto',
    color: '#e3c567',
    tags: ['Anotações', 'Pessoal'],
    // Notes sit in clear in the workspaces file, its copies and exports: the
    // description invites no secrets.
    description: 'Blocos de notas pessoais no workspace: anote lembretes e ideias sem sair do app. Nunca são compartilhados com os agentes.',
    icon: StickyNote,
  },
  menuItem: '+ Nota',
  search: 'note',
});
