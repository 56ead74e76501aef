// Two pages of one program (two browser contexts, as a tab on the machine and
// one through a forward are): what one page changes shows in the other
// without a reload and without closing what is open there, and a change made
// in the other page afterwards keeps everything the first one added.
// WebGL is off so the emulator draws its rows as elements the test can read.
import type { Locator, Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { linkPanel } from './support/agent_page';
import { createShellInstance, dragLink, instanceCard, nodeOf, openTerminal, shellAnswer, steadyBox, terminalText } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

interface StoredNode {
  id: string;
  position: { x: number; y: number };
  data: { name: string };
}

// The store holds one workspace with one shell instance, as a user's would
// before the second page opened.
function seed(home: DataHome): void {
  const ana = {
    id: 'i-ana',
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: { x: 0, y: 0 },
    style: { width: 660, height: 430 },
    data: { name: 'Ana', tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: '' },
  };
  const workspace = { id: 'w1', name: 'Kestrova', cwd: '', instructions: '', viewport: { x: 40, y: 110, zoom: 0.5 }, nodes: [ana], edges: [] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [workspace] }));
}

describe('two pages of one program', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home, ['--disable-webgl']);
  let a: Page;
  let b: Page;
  const problems: string[][] = [];

  const open = async () => {
    const opened = await openPage(kestrova.browser, kestrova.backend.url);
    problems.push(opened.problems);
    await instanceCard(opened.page, 'Ana').waitFor();
    return opened.page;
  };
  beforeAll(async () => {
    a = await open();
    b = await open();
  });
  afterEach(() => expect(problems.flat()).toEqual([]));

  const statusBar = (page: Page) => page.locator('.statusbar').textContent();
  const notes = (page: Page) => page.locator('.workspace-canvas:not([hidden]) .react-flow__node-note');
  const catalogue = (page: Page) => page.getByRole('dialog', { name: 'Plugins e integrações', exact: true });
  const theme = (page: Page) => page.evaluate(() => document.documentElement.dataset.theme);
  const storedNodes = (): StoredNode[] => (home.storedSnapshot()?.workspaces[0] as { nodes?: StoredNode[] } | undefined)?.nodes ?? [];
  // Where the canvas draws a node, in canvas coordinates (its transform).
  const drawnAt = (card: Locator) =>
    nodeOf(card).evaluate((node) => {
      const [, x, y] = /translate\(([-\d.]+)px, ?([-\d.]+)px\)/.exec((node as HTMLElement).style.transform) ?? [];
      return { x: Number(x), y: Number(y) };
    });

  async function turnOn(page: Page, plugin: string): Promise<void> {
    await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
    await catalogue(page).getByRole('button', { name: `Ativar ${plugin} neste workspace`, exact: true }).click();
    await page.keyboard.press('Escape');
    await catalogue(page).waitFor({ state: 'detached' });
  }

  async function link(page: Page, from: Locator, to: Locator): Promise<void> {
    await dragLink(from, to);
    await linkPanel(page).getByRole('button', { name: 'Fechar ligação', exact: true }).click();
  }

  it('shows what one page adds in the other, which keeps its open dialog and its running terminal', async () => {
    // The second page's user is at work: a shell running, a dialog half filled.
    const anaInB = instanceCard(b, 'Ana');
    await openTerminal(anaInB);
    expect(await shellAnswer(anaInB, 'antes', 'echo b')).toBe('b');
    await b.locator('.canvas-actions').getByRole('button', { name: 'Nova instância', exact: true }).click();
    const dialog = b.getByRole('dialog', { name: 'Nova instância', exact: true });
    await dialog.getByLabel('Nome').fill('Rascunho');

    await createShellInstance(a, 'Bia');
    await link(a, instanceCard(a, 'Ana'), instanceCard(a, 'Bia'));
    await turnOn(a, 'Notas');
    await turnOn(a, 'Git');
    await a.getByRole('button', { name: 'Configurações', exact: true }).click();
    await a.getByRole('radio', { name: /Claro/ }).click();
    await a.getByRole('button', { name: 'Workspace', exact: true }).click();

    await expect.poll(() => statusBar(b)).toMatch(/2 instâncias.*1 ligação/);
    await expect.poll(() => notes(b).count()).toBe(1);
    await b.getByTitle('Git do workspace').waitFor();
    await expect.poll(() => theme(b)).toBe('light');
    expect(await dialog.getByLabel('Nome').inputValue()).toBe('Rascunho');
    await dialog.getByRole('button', { name: 'Cancelar', exact: true }).click();
    expect(await terminalText(anaInB)).toContain('antes-b-end');
    expect(await shellAnswer(anaInB, 'depois', 'echo b')).toBe('b');
  });

  it('keeps all of it with a move made in the other page, through a reload of the first', async () => {
    const biaInB = instanceCard(b, 'Bia');
    const start = await drawnAt(biaInB);
    const header = await steadyBox(biaInB.locator('.terminal-drag'));
    await b.mouse.move(header.x + 150, header.y + 10);
    await b.mouse.down();
    await b.mouse.move(header.x + 110, header.y + 90, { steps: 6 });
    await b.mouse.up();
    let moved = start;
    await vi.waitFor(() => {
      moved = storedNodes().find((node) => node.data.name === 'Bia')!.position;
      expect(moved).not.toEqual(start);
    });
    // The first page takes the move as it is, then again from the store.
    await expect.poll(() => drawnAt(instanceCard(a, 'Bia'))).toEqual(moved);
    await a.reload();
    await instanceCard(a, 'Bia').waitFor();
    await expect.poll(() => statusBar(a)).toMatch(/2 instâncias.*1 ligação/);
    await expect.poll(() => notes(a).count()).toBe(1);
    await a.getByTitle('Git do workspace').waitFor();
    expect(await theme(a)).toBe('light');
    expect(await drawnAt(instanceCard(a, 'Bia'))).toEqual(moved);
  });
});
