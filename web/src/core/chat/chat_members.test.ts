import { describe, expect, it } from 'vitest';
import { derivedAvatar } from '../instance/avatar';
import type { ChatCard, InstanceNode, Workspace } from '../model/types';
import { chatAgents, imageDataUrl } from './chat_members';

const node = (id: string, name: string, avatar?: InstanceNode['data']['avatar']): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x: 0, y: 0 },
  data: { name, tool: 'codex', role: 'Revisor', instructions: '', cwd: '/p', avatar },
});

describe('chatAgents', () => {
  it('takes the linked instances in node order, with their avatar or the derived one', () => {
    const own = { shape: 'gota', eyes: 'visor', color: 'tool' };
    const workspace = { nodes: [node('i1', 'Ana', own), node('i2', 'Bia'), node('i3', 'Caio')] } as Workspace;
    const card = { id: 'c', position: { x: 0, y: 0 }, links: ['i3', 'gone', 'i1'], name: 'Chat', messages: [] } as ChatCard;
    expect(chatAgents(workspace, card)).toEqual([
      { id: 'i1', name: 'Ana', role: 'Revisor', tool: 'codex', avatar: own },
      { id: 'i3', name: 'Caio', role: 'Revisor', tool: 'codex', avatar: derivedAvatar('i3') },
    ]);
  });
});

describe('imageDataUrl', () => {
  it.each([
    ['a PNG', 'image/png', 'iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
    ['a WebP', 'image/webp', 'UklGRg==', 'data:image/webp;base64,UklGRg=='],
    ['an SVG, which can carry script', 'image/svg+xml', 'PHN2Zz4=', null],
    ['an HTML page', 'text/html', 'PGI+', null],
    ['data that leaves the base64 alphabet', 'image/png', 'abc");x', null],
  ])('%s', (_name, mediaType, data, expected) => {
    expect(imageDataUrl({ name: 'x', mediaType, data })).toBe(expected);
  });
});
