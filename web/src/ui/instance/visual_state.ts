// The card's look from the node's status text and open flag.
import { LOGIN_CHECK_STATUS } from '../../core/agent/agent_status';

export type VisualState = 'working' | 'error' | 'attention' | 'live' | 'idle';

const WORKING = ['trabalhando', 'iniciando', LOGIN_CHECK_STATUS, 'cancelando', 'encerrando'];
const ATTENTION = ['permissão', 'requer atenção', 'fluxo interrompido', 'sem login'];

export function visualState(status: string, open: boolean): VisualState {
  if (WORKING.includes(status)) return 'working';
  if (status === 'erro') return 'error';
  if (ATTENTION.includes(status)) return 'attention';
  if (status.startsWith('aguardando') || open) return 'live';
  return 'idle';
}

// The options menu's corner: near the point, inside the window.
export const MENU_ROOM = { width: 250, height: 290, margin: 8 };

export function menuPlace(x: number, y: number, windowWidth: number, windowHeight: number) {
  return {
    x: Math.max(MENU_ROOM.margin, Math.min(x, windowWidth - MENU_ROOM.width)),
    y: Math.max(MENU_ROOM.margin, Math.min(y, windowHeight - MENU_ROOM.height)),
  };
}
