// What assistive technology reads on the canvas, in Portuguese: React Flow's own
// labels and descriptions, and how an instance and a link are announced.
import type { AriaLabelConfig } from '@xyflow/react';

const DIRECTIONS: Record<string, string> = {
  up: 'para cima',
  down: 'para baixo',
  left: 'para a esquerda',
  right: 'para a direita',
};

export const CANVAS_LABELS: AriaLabelConfig = {
  'node.a11yDescription.default': 'Pressione Enter ou Espaço para selecionar a instância.',
  'node.a11yDescription.keyboardDisabled':
    'Pressione Enter ou Espaço para selecionar a instância. Depois, use as setas para movê-la.',
  'node.a11yDescription.ariaLiveMessage': ({ direction, x, y }) =>
    `Instância movida ${DIRECTIONS[direction] ?? direction}. Nova posição: x ${x}, y ${y}.`,
  'edge.a11yDescription.default': 'Pressione Enter ou Espaço para selecionar a ligação.',
  'controls.ariaLabel': 'Controles do canvas',
  'controls.zoomIn.ariaLabel': 'Aproximar',
  'controls.zoomOut.ariaLabel': 'Afastar',
  'controls.fitView.ariaLabel': 'Enquadrar todas as instâncias',
  'controls.interactive.ariaLabel': 'Travar ou destravar o canvas',
  'minimap.ariaLabel': 'Minimapa',
  'handle.ariaLabel': 'Ponto de ligação',
};

// The role React Flow announces for its nodes and edges, in the page's words.
export const INSTANCE_ROLE = { 'aria-roledescription': 'instância' };
export const LINK_ROLE = { 'aria-roledescription': 'ligação' };

export const linkLabel = (source: string, target: string) => `Ligação de ${source} para ${target}`;
