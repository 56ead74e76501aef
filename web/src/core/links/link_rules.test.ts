import { describe, expect, it } from 'vitest';
import { LINK_MODE_INSTRUCTIONS } from '../constants';
import { linkWithData, newLinkData } from '../model/link_data';
import type { InstanceData, LinkData, LinkEdge } from '../model/types';
import { automationAllowed, changedLink, connectedLinks, invertedLink, roleWarning } from './link_rules';
import { manualContextBlock } from './manual_context';

const instance = (name: string, change: Partial<InstanceData> = {}): InstanceData => ({
  name,
  tool: 'claude',
  role: 'Livre',
  instructions: '',
  cwd: '',
  ...change,
});

const link = (data: Partial<LinkData> = {}, change: Partial<LinkEdge> = {}): LinkEdge =>
  linkWithData({ id: 'l1', source: 'a', target: 'b', type: 'link', data: newLinkData(), ...change } as LinkEdge, data);

describe('drawing a connection', () => {
  it('adds a paused manual link and selects it', () => {
    const { edges, selected } = connectedLinks([], { source: 'a', target: 'b', sourceHandle: 'top' }, 'new');
    expect(selected).toBe('new');
    expect(edges).toEqual([
      expect.objectContaining({
        id: 'new',
        sourceHandle: 'top',
        targetHandle: 'left',
        label: 'contexto · manual',
        animated: false,
        data: { instructions: LINK_MODE_INSTRUCTIONS.manual, context: '', maxRounds: 3 },
      }),
    ]);
  });

  it('ignores a connection from an instance to itself', () => {
    const before = [link()];
    expect(connectedLinks(before, { source: 'a', target: 'a' }, 'new')).toEqual({ edges: before, selected: null });
  });

  it('moves the handles of a link drawn again in the same direction', () => {
    const existing = link({ mode: 'review', context: 'kept' });
    const { edges, selected } = connectedLinks(
      [existing],
      { source: 'a', target: 'b', sourceHandle: 'bottom', targetHandle: 'top' },
      'new',
    );
    expect(selected).toBe('l1');
    expect(edges).toEqual([{ ...existing, sourceHandle: 'bottom', targetHandle: 'top' }]);
  });

  it('adds a second link for the opposite direction', () => {
    const { edges } = connectedLinks([link()], { source: 'b', target: 'a' }, 'new');
    expect(edges.map((edge) => [edge.source, edge.target])).toEqual([
      ['a', 'b'],
      ['b', 'a'],
    ]);
  });
});

describe('changing a link', () => {
  it.each<[string, string, Partial<LinkData>, string]>([
    ['a mode default gives way to the new mode', LINK_MODE_INSTRUCTIONS.forward, { mode: 'review' }, LINK_MODE_INSTRUCTIONS.review],
    ['blank instructions take the mode default', '   ', { mode: 'audit' }, LINK_MODE_INSTRUCTIONS.audit],
    ['the user text is kept', 'Só revise os testes.', { mode: 'review' }, 'Só revise os testes.'],
    ['instructions in the patch win', LINK_MODE_INSTRUCTIONS.manual, { mode: 'forward', instructions: 'x' }, 'x'],
    ['a change without a mode keeps the default', LINK_MODE_INSTRUCTIONS.forward, { context: 'c' }, LINK_MODE_INSTRUCTIONS.forward],
  ])('%s', (_name, instructions, patch, expected) => {
    expect(changedLink(link({ instructions }), patch, {}).edge.data.instructions).toBe(expected);
  });

  it.each<[string, Partial<LinkData>, InstanceData, string[]]>([
    ['an automatic mode switches the agent ends', { mode: 'forward', enabled: false }, instance('B'), ['a', 'b']],
    ['enabling switches the agent ends', { enabled: true }, instance('B'), ['a', 'b']],
    ['a plain shell end stays as it is', { mode: 'forward' }, instance('B', { tool: 'shell' }), ['a']],
    ['the manual mode switches nothing', { mode: 'manual' }, instance('B'), []],
    ['pausing switches nothing', { enabled: false }, instance('B'), []],
  ])('%s', (_name, patch, target, coordinated) => {
    expect(changedLink(link(), patch, { source: instance('A'), target }).coordinated).toEqual(coordinated);
  });

  it('leaves a link chosen as forward paused', () => {
    const { edge } = changedLink(link(), { mode: 'forward', enabled: false }, {});
    expect(edge).toMatchObject({ label: 'encaminhar · pausado', animated: false });
  });
});

describe('automation between the ends', () => {
  it.each<[string, string, boolean]>([
    ['claude', 'codex', true],
    ['opencode', 'cursor', true],
    ['claude', 'shell', false],
  ])('%s to %s', (source, target, allowed) => {
    expect(automationAllowed(instance('A', { tool: source }), instance('B', { tool: target }))).toBe(allowed);
  });

  it('needs both ends', () => {
    expect(automationAllowed(instance('A'), undefined)).toBe(false);
  });
});

describe('inverting a link', () => {
  it('swaps the ends and handles and pauses it', () => {
    const inverted = invertedLink(link({ mode: 'review', enabled: true }, { sourceHandle: 'top', targetHandle: 'bottom' }));
    expect(inverted).toMatchObject({
      source: 'b',
      target: 'a',
      sourceHandle: 'bottom',
      targetHandle: 'top',
      label: 'revisão · pausado',
      animated: false,
      data: { enabled: false },
    });
  });

  it('falls back to the default sides when no handles are stored', () => {
    const bare = { ...link(), sourceHandle: undefined, targetHandle: undefined };
    expect(invertedLink(bare)).toMatchObject({ sourceHandle: 'left', targetHandle: 'right' });
  });
});

describe('role warnings', () => {
  const reviewer = instance('Rita', { role: 'Revisor' });
  const developer = instance('Davi', { role: 'Desenvolvedor' });
  const free = instance('Lia');
  it.each<[string, LinkData['mode'], InstanceData, InstanceData | undefined, string | null]>([
    [
      'audit into a read-only reviewer',
      'audit',
      developer,
      reviewer,
      'Rita é Revisor (somente leitura) e não consegue aplicar as correções da auditoria. Inverta a ligação ou mude o papel dele.',
    ],
    ['audit into a reviewer who may edit', 'audit', developer, { ...reviewer, bypassPermissions: true }, null],
    [
      'review from a read-only reviewer',
      'review',
      reviewer,
      developer,
      'Na revisão, a origem implementa e o destino revisa. Rita é Revisor (somente leitura): inverta a ligação ou use Auditar.',
    ],
    [
      'review by a developer of another role’s work',
      'review',
      free,
      developer,
      'Davi é Desenvolvedor e vai revisar o trabalho de Lia. Para o desenvolvedor corrigir o que a origem encontrar, use Auditar.',
    ],
    ['review between two developers', 'review', developer, { ...developer, name: 'Dora' }, null],
    ['a manual link', 'manual', reviewer, developer, null],
    ['a missing end', 'review', reviewer, undefined, null],
  ])('%s', (_name, mode, source, target, warning) => {
    expect(roleWarning(mode, source, target)).toBe(warning);
  });
});

describe('the manual context block', () => {
  it('starts with the link instruction when there are no rules', () => {
    expect(manualContextBlock({ global: '', workspace: ' ', target: '', link: { instructions: 'Faça', context: '' } })).toBe(
      'INSTRUÇÃO DA LIGAÇÃO\nFaça\n\nCONTEXTO COMPARTILHADO\n',
    );
  });

  it('puts every rule before the link sections', () => {
    const block = manualContextBlock({ global: 'g', workspace: 'w', target: 't', link: { context: 'diff' } });
    expect(block).toBe(
      'REGRAS GLOBAIS\ng\n\nREGRAS DO WORKSPACE\nw\n\nPAPEL DO DESTINATÁRIO\nt\n\nINSTRUÇÃO DA LIGAÇÃO\n\n\nCONTEXTO COMPARTILHADO\ndiff',
    );
  });
});
