// The agents of a chat card and the pictures its messages may show.
import { instanceAvatar } from '../instance/avatar';
import type { ChatCard, ChatImage, Workspace } from '../model/types';
import type { ChatAgent } from './chat_addressing';

// The workspace's instances the card links, in the workspace's node order.
export function chatAgents(workspace: Workspace | undefined, card: ChatCard): ChatAgent[] {
  if (!workspace) return [];
  return workspace.nodes
    .filter((node) => card.links.includes(node.id))
    .map((node) => ({
      id: node.id,
      name: node.data.name,
      role: String(node.data.role ?? ''),
      tool: node.data.tool,
      avatar: instanceAvatar(node.id, node.data.avatar),
    }));
}

const PICTURE_TYPES = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp']);
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

// A stored image as a data URL, only for the four picture types and clean
// base64: a record from a file or an import can hold anything.
export function imageDataUrl(image: ChatImage): string | null {
  if (!PICTURE_TYPES.has(image.mediaType) || typeof image.data !== 'string' || !BASE64.test(image.data)) return null;
  return `data:${image.mediaType};base64,${image.data}`;
}
