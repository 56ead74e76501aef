import { describe, expect, it } from 'vitest';
import type { Workspace } from '../../core/model/types';
import { TAB_HINT, tabAttention } from './tab_attention';

const workspace = (...ids: string[]) =>
  ({ id: 'w', name: 'w', cwd: '', instructions: '', edges: [], nodes: ids.map((id) => ({ id })) }) as unknown as Workspace;

describe('tabAttention', () => {
  it.each([
    ['no marks', {}, '', TAB_HINT],
    ['one waiting and two failed', { a: 'question', b: 'error', c: 'error' }, 'pending-question', `1 agente aguardando você · 2 agentes pararam com erro\n${TAB_HINT}`],
    ['one failed', { b: 'error' }, 'pending-error', `1 agente parou com erro\n${TAB_HINT}`],
    ['three waiting', { a: 'question', b: 'question', c: 'question' }, 'pending-question', `3 agentes aguardando você\n${TAB_HINT}`],
    ['marks of another workspace', { z: 'error' }, '', TAB_HINT],
  ] as const)('%s', (_name, attention, className, title) => {
    expect(tabAttention(workspace('a', 'b', 'c'), attention)).toEqual({ className, title });
  });
});
