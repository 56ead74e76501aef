import { act, createElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useTestRoot } from '../testing/test_root';

// Inside the program, or a browser preview of the page.
const shell = vi.hoisted(() => ({ inside: true }));
vi.mock('../../core/commands/bridge', () => ({ isShell: () => shell.inside }));

const { ChangelogSection } = await import('./ChangelogSection');
const { RELEASE_NOTES } = await import('./release_notes');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the Changelog section', () => {
  const view = useTestRoot();
  const show = async (inside: boolean) => {
    shell.inside = inside;
    await act(async () => view.root.render(createElement(ChangelogSection)));
  };
  const subtitle = () => view.host.querySelector('.settings-subtitle')?.textContent;
  const blocks = () => [...view.host.querySelectorAll('.changelog-release')];

  it('lists the releases newest first, the installed one marked and named in the subtitle', async () => {
    await show(true);
    expect(RELEASE_NOTES[0].version).toBe(`v${__APP_VERSION__}`);
    expect(subtitle()).toBe(`O que mudou em cada versão do Kestrova. Você está na v${__APP_VERSION__}.`);
    expect(view.host.querySelector('.settings-subtitle strong')?.textContent).toBe(`v${__APP_VERSION__}`);
    expect(blocks().map((block) => block.querySelector('h2')?.textContent)).toEqual(RELEASE_NOTES.map((release) => release.version));
    expect(blocks()[0].querySelector('.changelog-current')?.textContent).toBe('Instalada');
    expect(view.host.querySelectorAll('.changelog-current')).toHaveLength(1);
    for (const block of blocks()) {
      expect(block.querySelector('.changelog-date')?.textContent).toMatch(/^\d{1,2} de \p{L}+ de \d{4}$/u);
      expect(block.querySelectorAll('li').length).toBeGreaterThan(0);
    }
  });

  it('without the program (a browser preview) marks no release and names none', async () => {
    await show(false);
    expect(subtitle()).toBe('O que mudou em cada versão do Kestrova.');
    expect(view.host.querySelectorAll('.changelog-current')).toHaveLength(0);
  });
});
