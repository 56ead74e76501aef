// The first-run tour: its steps, where its balloon goes beside the lit element,
// and whether the user has seen it.
import { isShell } from '../commands/bridge';
import { onboarding_mark_seen, onboarding_seen } from '../commands/app';
import { ONBOARDING_KEY, type KeyValueStore } from '../model/local_store';

export interface TourStep {
  // The data-tour value of the element the step lights; none lights nothing.
  target: string | null;
  title: string | null;
  text: string;
}

export const TOUR_STEPS: readonly TourStep[] = [
  { target: null, title: 'Bem-vindo ao Kestrova.', text: 'Em 1 minuto você vê como tudo funciona.' },
  { target: 'tabs', title: 'Workspaces.', text: 'Cada aba é um projeto, com a pasta e as instâncias dele.' },
  { target: 'new-workspace', title: null, text: 'Crie um workspace novo aqui. Clique duas vezes na aba para renomear.' },
  { target: 'folder', title: 'Pasta padrão.', text: 'Toda instância nova abre nessa pasta.' },
  {
    target: 'new-instance',
    title: 'Instâncias.',
    text: 'Cada uma é um agente de IA (Claude Code, Codex, OpenCode ou Cursor) rodando num terminal.',
  },
  {
    target: 'canvas',
    title: null,
    text: 'Arraste as instâncias pelo canvas e ligue uma na outra para que elas passem tarefas entre si.',
  },
  { target: 'plugins', title: 'Plugins.', text: 'Navegador, memória, arquivos, notas, bancos de dados e Git, que entram no canvas como blocos.' },
  { target: 'instances', title: null, text: 'Lista de tudo o que está aberto neste workspace.' },
  { target: 'assistant', title: 'Assistente.', text: 'Peça em português e ele monta e organiza o workspace por você.' },
  {
    target: 'settings',
    title: null,
    text: 'Em Configurações ficam suas contas, o tema e o "Rever tutorial", para ver tudo de novo quando quiser.',
  },
];

// The lit area reaches this far past the element; the balloon keeps this gap
// from it and this margin from the window's edges.
export const SPOTLIGHT_PAD = 6;
export const BALLOON_GAP = 14;
export const WINDOW_MARGIN = 12;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The element's box grown on every side; none for an element not drawn.
export function spotlight(box: Box | null): Box | null {
  if (!box || box.width === 0 || box.height === 0) return null;
  return {
    left: box.left - SPOTLIGHT_PAD,
    top: box.top - SPOTLIGHT_PAD,
    width: box.width + 2 * SPOTLIGHT_PAD,
    height: box.height + 2 * SPOTLIGHT_PAD,
  };
}

// The low bound wins when the window is too small for both.
const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, Math.max(low, high)));

// Right of the spotlight, else below, else above, else centred in the window.
export function balloonPlacement(lit: Box, width: number, height: number, windowWidth: number, windowHeight: number) {
  const right = lit.left + lit.width + BALLOON_GAP;
  if (right + width + WINDOW_MARGIN <= windowWidth)
    return { left: right, top: clamp(lit.top, WINDOW_MARGIN, windowHeight - height - WINDOW_MARGIN) };
  const left = clamp(lit.left, WINDOW_MARGIN, windowWidth - width - WINDOW_MARGIN);
  const below = lit.top + lit.height + BALLOON_GAP;
  if (below + height + WINDOW_MARGIN <= windowHeight) return { left, top: below };
  const above = lit.top - BALLOON_GAP - height;
  if (above >= WINDOW_MARGIN) return { left, top: above };
  return { left: (windowWidth - width) / 2, top: (windowHeight - height) / 2 };
}

// The page's own marker first; the back end's survives a storage reset.
export async function tourSeen(storage: KeyValueStore | null): Promise<boolean> {
  try {
    if (storage?.getItem(ONBOARDING_KEY) === '1') return true;
  } catch {
    // An unreadable storage leaves the back end's marker.
  }
  if (!isShell()) return false;
  return onboarding_seen().catch(() => false);
}

export async function tourMarkSeen(storage: KeyValueStore | null): Promise<void> {
  try {
    storage?.setItem(ONBOARDING_KEY, '1');
  } catch {
    // The back end's marker still holds.
  }
  if (isShell()) await onboarding_mark_seen().catch(() => {});
}
