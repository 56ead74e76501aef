// Two pages of one program editing the same API card, typing key by key: a
// header value typed on one page belongs to its row, wherever the other
// page's change to the list moves it (the card comes from a file written
// before rows had ids), and a field that keeps the focus still reaches the
// store and the other page.
import type { Locator, Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DataHome, openPage, useKestrova } from './support/kestrova';

interface StoredApi {
  name: string;
  headers: { id?: string; key: string; value: string }[];
}

const header = (key: string, value: string) => ({ key, value, enabled: true });

function seed(home: DataHome): void {
  const api = {
    id: 'a1',
    position: { x: 80, y: 120 },
    size: { width: 640, height: 500 },
    links: [],
    name: 'Pedidos',
    baseUrl: '',
    description: '',
    headers: [header('X-Debug', '1'), header('X-Tenant', 'antigo'), header('X-Trace', 'on'), header('X-Region', 'sul')],
    auth: { kind: 'none', token: '', user: '', password: '', header: '' },
    write: false,
    production: false,
    requests: [],
  };
  const workspace = { id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [], apis: [api] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [workspace] }));
}

describe('two pages editing one API card', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home);
  let a: Page;
  let b: Page;
  const problems: string[][] = [];

  const panel = (page: Page) => page.getByRole('complementary', { name: 'API', exact: true });
  const rows = (page: Page) => panel(page).locator('.api-header-row');
  const storedApi = () => (home.storedSnapshot()?.workspaces[0] as { apis?: StoredApi[] } | undefined)?.apis?.[0];
  const storedHeaders = () => storedApi()?.headers.map(({ key, value }) => `${key}: ${value}`);
  const shownHeaders = (page: Page) =>
    rows(page).evaluateAll((elements) => elements.map((row) => Array.from(row.querySelectorAll<HTMLInputElement>('input:not([type="checkbox"])')).map((input) => input.value).join(': ')));
  const open = async () => {
    const opened = await openPage(kestrova.browser, kestrova.backend.url, { tourSeen: true });
    problems.push(opened.problems);
    await opened.page.locator('.workspace-canvas:not([hidden]) .api-card-header').click();
    await panel(opened.page).waitFor();
    return opened.page;
  };
  // Types into a field key by key, over what it held.
  const typeOver = async (field: Locator, text: string) => {
    await field.click();
    await field.press('ControlOrMeta+a');
    await field.pressSequentially(text, { delay: 40 });
  };

  beforeAll(async () => {
    a = await open();
    b = await open();
  });
  afterEach(() => expect(problems.flat()).toEqual([]));

  it('a value typed on one page stays in its header when the other page removes the rows around it', async () => {
    const tenant = panel(b).getByLabel('Valor do header 2', { exact: true });
    await typeOver(tenant, 'novo-');
    // The other page removes the row above and the row just below.
    await panel(a).getByRole('button', { name: 'Remover header X-Debug', exact: true }).click();
    await panel(a).getByRole('button', { name: 'Remover header X-Trace', exact: true }).click();
    await expect.poll(() => shownHeaders(b)).toEqual(['X-Tenant: novo-', 'X-Region: sul']);
    // Typed on where the caret is: the field's label names its place, which moved.
    await b.keyboard.type('tenant', { delay: 40 });
    await b.keyboard.press('Tab');

    await expect.poll(storedHeaders).toEqual(['X-Tenant: novo-tenant', 'X-Region: sul']);
    await expect.poll(() => shownHeaders(a)).toEqual(['X-Tenant: novo-tenant', 'X-Region: sul']);
    expect(await shownHeaders(b)).toEqual(['X-Tenant: novo-tenant', 'X-Region: sul']);
    expect(new Set(storedApi()!.headers.map((row) => row.id)).size).toBe(2);
  });

  it('a field that keeps the focus reaches the store and the other page while it is typed in', async () => {
    const name = panel(a).getByPlaceholder('pedidos, backend…');
    await typeOver(name, 'Pedidos v2');
    const region = panel(b).getByLabel('Valor do header 2', { exact: true });
    await typeOver(region, 'norte');
    // Neither field is left.
    await expect.poll(() => storedApi()?.name).toBe('Pedidos v2');
    await expect.poll(storedHeaders).toEqual(['X-Tenant: novo-tenant', 'X-Region: norte']);
    await expect.poll(() => panel(b).getByPlaceholder('pedidos, backend…').inputValue()).toBe('Pedidos v2');
    await expect.poll(() => shownHeaders(a)).toEqual(['X-Tenant: novo-tenant', 'X-Region: norte']);
    expect(await name.evaluate((field) => field === document.activeElement)).toBe(true);
    expect(await region.evaluate((field) => field === document.activeElement)).toBe(true);
  });
});
