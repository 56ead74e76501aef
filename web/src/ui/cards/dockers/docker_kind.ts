// Docker: a Compose project or one image, driven from its panel; linked
// agents get Docker tools, with every push confirmed by the user.
import { Container } from 'lucide-react';
import type { ComponentType } from 'react';
import type { CardBase, DockerCard, Workspace } from '../../../core/model/types';
import { registerCardKind } from '../card_registry';
import { DockerNode } from './DockerNode';
import { DockerPanel } from './DockerPanel';

registerCardKind({
  list: 'dockers',
  node: DockerNode,
  panel: DockerPanel as ComponentType<{ workspace: Workspace; card: CardBase }>,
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
