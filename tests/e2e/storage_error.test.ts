// Unreadable stored workspaces: the storage-error screen instead of the shell,
// and the shell once a retry finds readable files again.
import { describe, expect, it } from 'vitest';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { tabNames } from './support/shell_page';

describe('storage failure at start-up', () => {
  const unreadable = '{"version": 1, "workspaces": [';
  const home = new DataHome();
  home.writeAppFile('workspaces.json', unreadable);
  home.writeAppFile('backup.json', 'não é JSON');
  const kestrova = useKestrova(home);

  it('shows the storage-error screen, saves nothing, and opens once the files are readable', async () => {
    const { page, problems } = await openPage(kestrova.browser, kestrova.backend.url);
    const screen = page.getByRole('alert');
    await screen.getByRole('heading', { name: 'Não foi possível abrir os workspaces', exact: true }).waitFor();
    await screen.getByText('O salvamento está bloqueado para preservar os dados existentes.').waitFor();
    expect(await screen.textContent()).toContain('Não foi possível ler os workspaces salvos nem o backup.');
    expect(await page.locator('.app').count()).toBe(0);
    expect(home.readAppFile('workspaces.json')).toBe(unreadable);

    const stored = { version: 1, global: '', workspaces: [{ id: 'w-recovered', name: 'Recuperado', cwd: '', instructions: '', nodes: [], edges: [] }] };
    home.writeAppFile('workspaces.json', JSON.stringify(stored));
    await page.getByRole('button', { name: 'Tentar novamente', exact: true }).click();
    await page.locator('.app').waitFor();
    await expect.poll(() => tabNames(page)).toEqual(['Recuperado']);
    expect(problems).toEqual([]);
  });
});
