import { describe, expect, it } from 'vitest';
import type { InstanceData } from '../model/types';
import { changeClass, dataFromForm, defaultForm, formFromData, newInstanceName } from './instance_form';

const shell: InstanceData = { name: 'Dev', tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: '/srv/app' };
const agent: InstanceData = { ...shell, tool: 'claude', model: 'sonnet', effort: 'high' };

describe('change class of an edit', () => {
  it.each<[string, InstanceData, Partial<InstanceData>, ReturnType<typeof changeClass>]>([
    ['name only', shell, { name: 'Outro', avatar: { shape: 'gota', eyes: 'feliz', color: 'tool' } }, null],
    ['folder', shell, { cwd: '/srv/other' }, 'links'],
    ['role', agent, { role: 'Revisor' }, 'links'],
    ['shell', shell, { shell: 'zsh' }, 'session'],
    ['stored powershell read as bash', shell, { shell: 'powershell' }, null],
    ['start-up command', shell, { startupCommand: 'npm run dev' }, 'session'],
    ['agent model', agent, { model: 'opus' }, 'live'],
    ['agent account', agent, { account: 'auto' }, 'session'],
    ['offerPr alone', agent, { offerPr: false, freshPerTask: true }, null],
  ])('%s', (_, before, change, expected) => {
    expect(changeClass(before, { ...before, ...change }, 'linux')).toBe(expected);
  });
});

describe('form conversions', () => {
  it('keeps agent-only settings off a shell and falls back to the default folder', () => {
    const form = { ...defaultForm('linux'), bypassPermissions: true, model: 'opus', worktree: true, cwd: '  ' };
    expect(dataFromForm(form, '/home/ana')).toMatchObject({
      tool: 'shell',
      bypassPermissions: false,
      worktree: false,
      model: '',
      cwd: '/home/ana',
    });
  });

  it('reads stored data with defaults and the avatar derived from the id', () => {
    const form = formFromData({ ...shell, shell: undefined, offerPr: undefined }, 'instance-1', 'linux');
    expect(form).toMatchObject({ shell: 'bash', offerPr: true, startupCommand: '', model: '' });
    expect(form.avatar).toBeDefined();
  });

  it.each([
    [{ name: 'Terminal', shell: 'zsh' }, 'Zsh'],
    [{ name: ' Bash ', shell: 'bash' }, 'Bash'],
    [{ name: '  Servidor ', shell: 'bash' }, 'Servidor'],
    [{ name: '', tool: 'codex' }, 'Codex CLI'],
  ])('names a new instance %j as %s', (change, expected) => {
    expect(newInstanceName({ ...defaultForm('linux'), ...change }, 'linux')).toBe(expected);
  });
});
