// Chat: a group conversation with the linked agents, who may call each other.
import { MessagesSquare } from 'lucide-react';
import { registerCardKind } from '../card_registry';
import { lazyNode } from '../lazy_parts';
import { CHAT_MIN_SIZE, CHAT_SIZE } from './chat_sizes';

registerCardKind({
  list: 'chats',
  node: lazyNode(() => import('./ChatNode').then((module) => module.ChatNode)),
  edge: { className: 'chat-edge', label: () => 'chat' },
  size: { initial: CHAT_SIZE, min: CHAT_MIN_SIZE },
  dragHandle: '.chat-header',
  catalogue: {
    name: 'Chat',
    category: 'Agentes',
    color: '#9fd18b',
    tags: ['Conversa', 'Agentes'],
    description: 'Um chat em grupo no workspace: converse com os agentes ligados, chame um deles com @Nome e deixe que conversem entre si.',
    icon: MessagesSquare,
  },
  menuItem: '+ Chat',
  search: 'chat',
});
