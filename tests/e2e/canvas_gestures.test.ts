// The canvas as the hand meets it, against the real back end: a link let go
// anywhere over a node joins it (instance to instance, chat to instance),
// "Enquadrar" shows a workspace taller than the window whole below the
// heading, "Expandir" shows a node at full size whatever the zoom and Escape
// restores the view, and every edge is named by the titles of its ends.
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { linkPanel } from './support/agent_page';
import { dragLink, fitAll, instanceCard, nodeOf, steadyBox } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { tab } from './support/shell_page';

const agent = (id: string, name: string, x: number, y: number) => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x, y },
  style: { width: 660, height: 430 },
  data: { name, tool: 'claude', role: 'Livre', instructions: '', cwd: '' },
});

function seed(home: DataHome): void {
  const team = {
    id: 'w1',
    name: 'Time',
    cwd: '',
    instructions: '',
    viewport: { x: 60, y: 110, zoom: 0.5 },
    nodes: [agent('i-ana', 'Ana', 0, 0), agent('i-bia', 'Bia', 760, 0)],
    edges: [],
    chats: [{ id: 'c1', position: { x: 0, y: 520 }, size: { width: 420, height: 520 }, links: [], name: 'Conversa', messages: [] }],
  };
  // Five rows of instances: taller than the window at the smallest zoom of the wheel.
  const tall = {
    id: 'w2',
    name: 'Alta',
    cwd: '',
    instructions: '',
    nodes: [0, 1, 2, 3, 4].map((row) => agent(`i-${row}`, `Linha ${row + 1}`, 0, row * 520)),
    edges: [],
  };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [team, tall] }));
}

describe('gestures on the canvas', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.setViewportSize({ width: 1366, height: 768 });
    await instanceCard(page, 'Bia').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  const canvas = () => page.locator('.workspace-canvas:not([hidden])');
  const storedWorkspace = () =>
    (home.storedSnapshot()?.workspaces as { id: string; edges: { source: string; target: string }[]; chats?: { links: string[] }[] }[] | undefined)?.find(
      (workspace) => workspace.id === 'w1',
    );

  it('links two instances when the link is let go over the middle of the target', async () => {
    await dragLink(instanceCard(page, 'Ana'), instanceCard(page, 'Bia'));
    await linkPanel(page).waitFor();
    await vi.waitFor(() => expect(storedWorkspace()?.edges).toMatchObject([{ source: 'i-ana', target: 'i-bia' }]));
    await linkPanel(page).getByRole('button', { name: 'Fechar ligação', exact: true }).click();
  });

  it('links a chat to an instance let go over the middle of the instance', async () => {
    await dragLink(page.locator('.chat-card'), instanceCard(page, 'Bia'));
    await vi.waitFor(() => expect(storedWorkspace()?.chats?.[0].links).toEqual(['i-bia']));
  });

  it('names every edge by the titles of its ends', async () => {
    const names = () => canvas().locator('.react-flow__edge').evaluateAll((edges) => edges.map((edge) => edge.getAttribute('aria-label')));
    await expect.poll(names).toEqual(['Ligação de Ana para Bia', 'Ligação de Conversa para Bia']);
  });

  it('"Expandir" shows the node at full size whatever the zoom; Escape restores the view', async () => {
    const ana = instanceCard(page, 'Ana');
    // How much larger the node shows than its own size: the canvas's zoom.
    const scale = () => nodeOf(ana).evaluate((node: HTMLElement) => Math.round((node.getBoundingClientRect().width / node.offsetWidth) * 100) / 100);
    expect(await scale()).toBe(0.5);
    await ana.getByRole('button', { name: 'Expandir Ana', exact: true }).click();
    await expect.poll(scale).toBe(1);
    const [node, frame] = await Promise.all([steadyBox(nodeOf(ana)), canvas().boundingBox()]);
    expect(Math.round(node.width)).toBe(Math.round(frame!.width));
    await page.keyboard.press('Escape');
    await ana.getByRole('button', { name: 'Expandir Ana', exact: true }).waitFor();
    await expect.poll(scale).toBe(0.5);
  });

  it('"Enquadrar" shows a workspace taller than the window whole, below the heading', async () => {
    await tab(page, 'Alta').click();
    await instanceCard(page, 'Linha 5').waitFor();
    await fitAll(page);
  });
});
