// A link's data defaults and the label and animation that follow from it.
import { LINK_MODE_INSTRUCTIONS, LINK_MODE_LABELS } from '../constants';
import type { LinkData, LinkEdge } from './types';

const LINK_DATA_DEFAULTS: LinkData = { instructions: '', context: '', maxRounds: 3 };

// A new link: no mode, not enabled, the manual instruction.
export function newLinkData(): LinkData {
  return { ...LINK_DATA_DEFAULTS, instructions: LINK_MODE_INSTRUCTIONS.manual };
}

export function linkLabel(data: Partial<LinkData>): { label: string; animated: boolean } {
  if (!data.mode || data.mode === 'manual') return { label: 'contexto · manual', animated: false };
  const enabled = data.enabled === true;
  return { label: `${LINK_MODE_LABELS[data.mode]} · ${enabled ? 'auto' : 'pausado'}`, animated: enabled };
}

// Defaults, then the link's data, then the change; label and animation follow.
export function linkWithData(edge: LinkEdge, change: Partial<LinkData>): LinkEdge {
  const data = { ...LINK_DATA_DEFAULTS, ...edge.data, ...change };
  return { ...edge, data, ...linkLabel(data) };
}
