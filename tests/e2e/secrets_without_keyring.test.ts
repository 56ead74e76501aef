// Card secrets with no Secret Service at all: cards whose tokens some keyring
// elsewhere may keep, and a token typed into one of them, which the private
// file keeps. What the card and the status bar say stays true of each card as
// it stands, and the status bar's notes, squeezed by a narrow window and a
// long private file's path, never run into each other.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DataHome, openPage, TOUR_SEEN_MARKER, useKestrova } from './support/kestrova';

const TOKEN = 'tok-arquivo-7c1';

const apiCard = (id: string, name: string, x: number) => ({
  id,
  position: { x, y: 40 },
  links: [],
  size: { width: 520, height: 400 },
  name,
  baseUrl: 'https://api.example',
  description: '',
  headers: [],
  auth: { kind: 'bearer', token: '', user: '', password: '', header: '' },
  write: false,
  production: false,
  requests: [],
});

describe('card secrets with no keyring', () => {
  const home = new DataHome();
  // A path with no place to break but its separators, as a user's own often is.
  const data = join(home.root, 'dadosdoprogramadestausuariaaqui');
  const kestrova = useKestrova(home, [], {
    env: { XDG_DATA_HOME: data, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' },
  });
  let page: Page;
  let problems: string[];

  const panel = () => page.getByRole('complementary', { name: 'API', exact: true });
  const statusNotes = () => page.locator('.statusbar .status-secrets').allTextContents();

  beforeAll(() => {
    const appData = join(data, 'com.kestrova.workspace');
    mkdirSync(appData, { recursive: true, mode: 0o700 });
    writeFileSync(join(appData, TOUR_SEEN_MARKER), '');
    const workspace = { id: 'w1', name: 'Loja', cwd: '/', instructions: '', nodes: [], edges: [] };
    const apis = [apiCard('a1', 'Pedidos', 40), apiCard('a2', 'Estoque', 640)];
    writeFileSync(join(appData, 'workspaces.json'), JSON.stringify({ version: 1, global: '', workspaces: [{ ...workspace, apis }] }));
  });
  afterEach(() => expect(problems).toEqual([]));

  it('says of each card what is true of it now, in notes that never run into each other', async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.setViewportSize({ width: 900, height: 800 });
    await page.locator('.app').waitFor();
    await expect
      .poll(statusNotes)
      .toEqual(['Senhas e tokens de 2 cards podem estar no chaveiro do sistema, que não pode ser acessado agora.']);

    await page.locator('.workspace-canvas:not([hidden]) .api-card').first().locator('.api-card-header').click();
    await panel().waitFor();
    await panel().getByLabel('Token').pressSequentially(TOKEN, { delay: 40 });
    await panel().getByLabel('Token').press('Tab');

    const secrets = join(data, 'Kestrova', 'secrets.json');
    await expect.poll(statusNotes).toContain(`Sem o chaveiro do sistema: senhas e tokens ficam em ${secrets}, que só o seu usuário pode ler.`);
    expect(readFileSync(secrets, 'utf8')).toContain(TOKEN);
    expect(await panel().getByLabel('Token').inputValue()).toBe(TOKEN);
    const notice = (await panel().locator('.card-secrets-notice').textContent()) ?? '';
    expect(notice).not.toContain('não foram lidos');
    expect(notice).not.toContain('onde continuam guardados');
    expect(await page.locator('.statusbar').textContent()).not.toContain('não lidos');

    // Each note keeps its text inside its own box, and the boxes follow each other.
    const notes = await page.locator('.statusbar .status-secrets').evaluateAll((items) =>
      items.map((item) => {
        const box = item.getBoundingClientRect();
        return { left: box.left, right: box.right, wider: item.scrollWidth - Math.ceil(box.width) };
      }),
    );
    expect(notes).toHaveLength(2);
    for (const note of notes) expect(note.wider).toBeLessThanOrEqual(0);
    expect(notes[1].left).toBeGreaterThanOrEqual(notes[0].right);
  });
});
