import { describe, expect, it } from 'vitest';
import { defaultShell, shellDisplayName } from '../platform';
import { template_find, WORKSPACE_TEMPLATES, workspace_from_template } from './templates';

const build = (id: string) => workspace_from_template(template_find(`template:${id}`)!, 'Time', '/p');

describe('workspace_from_template', () => {
  it('"Dev + Revisor": two Claude Code instances side by side and an automatic review link', () => {
    const workspace = build('dev-revisor');
    const [dev, reviewer] = workspace.nodes;
    expect(workspace.nodes.map((node) => [node.data.name, node.data.tool, node.position])).toEqual([
      ['Dev', 'claude', { x: 70, y: 100 }],
      ['Revisor', 'claude', { x: 780, y: 100 }],
    ]);
    expect(workspace.edges).toEqual([
      expect.objectContaining({
        source: dev.id,
        target: reviewer.id,
        data: expect.objectContaining({ mode: 'review', enabled: true, maxRounds: 3 }),
        label: 'revisão · auto',
        animated: true,
      }),
    ]);
    expect(workspace.chats).toBeUndefined();
  });

  it('"Time no chat": three instances stacked right of a chat that links them all', () => {
    const workspace = build('time-chat');
    expect(workspace.nodes.map((node) => node.position)).toEqual([
      { x: 600, y: 100 },
      { x: 600, y: 580 },
      { x: 600, y: 1060 },
    ]);
    expect(workspace.chats).toEqual([
      expect.objectContaining({ position: { x: 70, y: 100 }, links: workspace.nodes.map((node) => node.id) }),
    ]);
  });

  it('"Dev + Terminal": no link and no chat list; the terminal is named after the default shell', () => {
    const workspace = build('dev-terminal');
    expect(workspace.edges).toEqual([]);
    expect(workspace).not.toHaveProperty('chats');
    expect(workspace.nodes[1].data).toMatchObject({
      tool: 'shell',
      name: shellDisplayName(defaultShell()),
      shell: defaultShell(),
      role: 'Livre',
    });
  });

  it('gives every workspace its own ids', () => {
    const ids = (id: string) => {
      const workspace = build(id);
      return [workspace.id, ...workspace.nodes.map((node) => node.id), ...workspace.edges.map((edge) => edge.id)];
    };
    const first = ids('dev-revisor');
    expect(ids('dev-revisor').filter((id) => first.includes(id))).toEqual([]);
  });

  it('finds templates only by their option value', () => {
    expect(WORKSPACE_TEMPLATES.map((template) => template_find(`template:${template.id}`))).toEqual(WORKSPACE_TEMPLATES);
    expect(template_find('dev-revisor')).toBeUndefined();
  });
});
