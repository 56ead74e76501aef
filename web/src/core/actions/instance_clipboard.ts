// Copying an instance and pasting it into the active workspace: a fresh id,
// a free name in its own workspace, a spot beside the original, no links.
import { newId } from '../ids';
import type { InstanceNode, Workspace } from '../model/types';
import { showToast } from '../notifications/toasts';
import { requestFocus, type AppStore } from '../state/app_store';

export interface InstanceClip {
  workspaceId: string;
  node: InstanceNode;
}

// Kept for the whole run, never saved.
let clip: InstanceClip | null = null;

const OFFSET = 40;
const TAKEN_WITHIN = 5;

// "Dev 3" becomes "Dev 4" (or the next free number) in the same workspace.
export function copyName(name: string, taken: string[]): string {
  const trimmed = name.trim();
  const base = trimmed.replace(/\s+\d+$/, '').trim() || trimmed;
  const names = new Set(taken.map((entry) => entry.trim()));
  let i = 2;
  while (names.has(`${base} ${i}`)) i++;
  return `${base} ${i}`;
}

export function pastedInstance(source: InstanceClip, target: Workspace, id: string = newId()): InstanceNode {
  const same = source.workspaceId === target.id;
  const { x, y } = source.node.position;
  const near = (offset: number) =>
    target.nodes.some(
      (node) => Math.abs(node.position.x - (x + offset)) <= TAKEN_WITHIN && Math.abs(node.position.y - (y + offset)) <= TAKEN_WITHIN,
    );
  const offset = near(OFFSET) ? 2 * OFFSET : OFFSET;
  const name = same ? copyName(source.node.data.name, target.nodes.map((node) => node.data.name)) : source.node.data.name;
  return {
    id,
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: { x: x + offset, y: y + offset },
    ...(source.node.style ? { style: { ...source.node.style } } : {}),
    data: { ...structuredClone(source.node.data), name },
  };
}

export function copyInstance(store: AppStore, instanceId: string): boolean {
  const workspace = store.getState().workspaces.find((entry) => entry.nodes.some((node) => node.id === instanceId));
  const node = workspace?.nodes.find((entry) => entry.id === instanceId);
  if (!workspace || !node) return false;
  clip = { workspaceId: workspace.id, node };
  return true;
}

const pasteTarget = (store: AppStore) => {
  const state = store.getState();
  return state.workspaces.find((entry) => entry.id === state.active);
};

// An instance was copied and there is an active workspace to paste it into.
export const canPasteInstance = (store: AppStore): boolean => clip !== null && pasteTarget(store) !== undefined;

// Pastes the remembered instance into the active workspace; false when there was nothing to paste.
export function pasteInstance(store: AppStore): boolean {
  const state = store.getState();
  const target = pasteTarget(store);
  if (!clip || !target) return false;
  const node = pastedInstance(clip, target);
  const original = clip.node.data.name;
  store.setState({
    workspaces: state.workspaces.map((entry) => (entry.id === target.id ? { ...entry, nodes: [...entry.nodes, node] } : entry)),
  });
  showToast(
    store,
    clip.workspaceId === target.id
      ? `${node.data.name} criado a partir de ${original}. As ligações e os cards ficam só no original.`
      : `${node.data.name} colado em ${target.name}, com as mesmas configurações. As ligações e os cards ficam só no original.`,
  );
  requestFocus(store, node.id);
  return true;
}
