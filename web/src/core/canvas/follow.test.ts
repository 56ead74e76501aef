import { describe, expect, it } from 'vitest';
import type { AgentEvent } from '../commands/events';
import type { InstanceNode, LinkEdge, Workspace } from '../model/types';
import { FOLLOW_START, followEvent, followExpanded, type FollowState } from './follow';

const instance = (id: string, role: string): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x: 0, y: 0 },
  data: { name: id, tool: 'claude', role, instructions: '', cwd: '' },
});
const link = (id: string, source: string, target: string): LinkEdge => ({
  id,
  source,
  target,
  type: 'link',
  data: { mode: 'forward', enabled: true, instructions: '', context: '', maxRounds: 3 },
  label: '',
  animated: true,
});
// dev → rev (review), dev → qa (tests), rev → fix; other stands apart.
const WORKSPACE: Workspace = {
  id: 'w1',
  name: 'w1',
  cwd: '',
  instructions: '',
  nodes: [instance('dev', 'Desenvolvedor'), instance('rev', 'Revisor'), instance('qa', 'Testador'), instance('fix', 'Livre'), instance('other', 'Livre')],
  edges: [link('dev-rev', 'dev', 'rev'), link('dev-qa', 'dev', 'qa'), link('rev-fix', 'rev', 'fix'), link('other-fix', 'other', 'fix')],
};

const event = (kind: string, instanceId: string, payload: Record<string, unknown>, linkId?: string): AgentEvent => ({
  id: kind,
  time: 0,
  kind,
  instanceId,
  linkId,
  payload,
});
const delivery = (to: string, linkId: string, stage: string, rootId: string) => event('delivery', to, { stage, rootId, text: '' }, linkId);
const following = (root: string | null): FollowState => ({ roots: {}, root });

describe('following the expanded agent', () => {
  it('remembers each instance’s last flow and takes it as the followed one on expanding', () => {
    let state = followEvent(FOLLOW_START, event('task', 'dev', { rootId: 'r1' }), { expandedId: null, following: true, workspace: WORKSPACE }).state;
    state = followEvent(state, event('task', 'rev', { rootId: 'r2' }), { expandedId: null, following: true, workspace: WORKSPACE }).state;
    expect(followExpanded(state, 'dev').root).toBe('r1');
    expect(followExpanded(state, 'qa').root).toBeNull();
  });

  it('a new task of the expanded instance becomes the followed flow', () => {
    const step = followEvent(following('r1'), event('task', 'dev', { rootId: 'r9' }), { expandedId: 'dev', following: true, workspace: WORKSPACE });
    expect(step).toEqual({ state: { roots: { dev: 'r9' }, root: 'r9' }, expand: null });
  });

  // [case, expanded, followed root, delivery, moves]
  it.each<[string, string, string | null, AgentEvent, boolean]>([
    ['the same flow handed on moves along', 'dev', 'r1', delivery('rev', 'dev-rev', 'encaminhamento', 'r1'), true],
    ['a link that starts at the followed agent moves along in any flow', 'dev', 'r1', delivery('qa', 'dev-qa', 'encaminhamento', 'r2'), true],
    ['corrections on a link that ends at the followed agent move along', 'fix', null, delivery('rev', 'rev-fix', 'correção após testes', 'r5'), true],
    ['another flow elsewhere stays put', 'dev', 'r1', delivery('fix', 'other-fix', 'encaminhamento', 'r2'), false],
    ['a reviewer stays with its review of the same flow', 'rev', 'r1', delivery('fix', 'rev-fix', 'revisão', 'r1'), false],
    ['a tester stays with its tests of the same flow', 'qa', 'r1', delivery('rev', 'dev-rev', 'testes após aprovação conjunta', 'r1'), false],
    ['a reviewer follows a review of another stage name', 'rev', 'r1', delivery('fix', 'rev-fix', 'encaminhamento', 'r1'), true],
    ['a delivery to the followed agent itself stays put', 'rev', 'r1', delivery('rev', 'dev-rev', 'encaminhamento', 'r1'), false],
    ['a delivery to an instance of another workspace stays put', 'dev', 'r1', delivery('elsewhere', 'dev-rev', 'encaminhamento', 'r1'), false],
  ])('%s', (_name, expandedId, root, incoming, moves) => {
    const step = followEvent(following(root), incoming, { expandedId, following: true, workspace: WORKSPACE });
    expect(step.expand).toBe(moves ? incoming.instanceId : null);
    if (moves) expect(step.state.root).toBe(incoming.payload.rootId);
  });

  it.each([
    ['no node is expanded', null, true],
    ['follow is off or the canvas hidden', 'dev', false],
  ])('nothing moves while %s', (_name, expandedId, on) => {
    const step = followEvent(following('r1'), delivery('rev', 'dev-rev', 'encaminhamento', 'r1'), { expandedId, following: on, workspace: WORKSPACE });
    expect(step.expand).toBeNull();
  });
});
