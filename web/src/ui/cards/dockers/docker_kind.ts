// Docker: a Compose project or one image, driven from its panel; linked
// agents get Docker tools, with every push confirmed by the user.
import { Container } from 'lucide-react';
import type { DockerCard } from '../../../core/model/types';
import { registerCardKind, type CardPanel } from '../card_registry';
import { lazyNode, lazyPanel } from '../lazy_parts';

registerCardKind({
  list: 'dockers',
  node: lazyNode(() => import('./DockerNode').then((module) => module.DockerNode)),
  panel: lazyPanel(() => import('./DockerPanel').then((module) => module.DockerPanel as CardPanel)),
  edge: { className: 'docker-edge', label: (card) => (card as DockerCard).name || 'Docker' },
  catalogue: {
    name: 'Docker',
    category: 'Projeto',
    color: '#4aa3df',
    tags: ['Compose', 'Imagens', 'Push'],
    description: 'Veja e controle os serviços de um projeto Docker Compose ou o build de uma imagem; os agentes ligados consultam e, com a sua confirmação, enviam imagens.',
    icon: Container,
  },
  menuItem: '+ Docker',
});
