import { describe, expect, it } from 'vitest';
import { linkWithData, newLinkData } from './link_data';
import type { LinkData, LinkEdge } from './types';

const edge = (data: Partial<LinkData>): LinkEdge =>
  ({ id: 'l', source: 'a', target: 'b', type: 'link', data, label: '', animated: false }) as LinkEdge;

describe('linkWithData', () => {
  it.each<[string, Partial<LinkData>, Partial<LinkData>, string, boolean]>([
    ['a new link', newLinkData(), {}, 'contexto · manual', false],
    ['an enabled manual link', {}, { mode: 'manual', enabled: true }, 'contexto · manual', false],
    ['an enabled review', {}, { mode: 'review', enabled: true }, 'revisão · auto', true],
    ['a paused forward link', { mode: 'forward', enabled: true }, { enabled: false }, 'encaminhar · pausado', false],
    ['an audit without enabled', {}, { mode: 'audit' }, 'auditoria · pausado', false],
  ])('%s', (_name, data, change, label, animated) => {
    expect(linkWithData(edge(data), change)).toMatchObject({ label, animated });
  });

  it('merges defaults, the existing data and the change, later keys winning', () => {
    const merged = linkWithData(edge({ instructions: 'x', context: 'c' } as LinkData), { context: 'novo' });
    expect(merged.data).toEqual({ instructions: 'x', context: 'novo', maxRounds: 3 });
  });
});
