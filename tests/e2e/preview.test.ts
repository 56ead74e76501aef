// The page opened without the back end's token: a browser preview that calls no
// command and keeps its workspaces in the local mirror. With nothing to stop,
// deleting a workspace runs through the whole dialog here.
import { describe, expect, it } from 'vitest';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { activeTabName, createWorkspace, deleteWorkspace, tabNames, toastText } from './support/shell_page';

describe('browser preview', () => {
  const kestrova = useKestrova(new DataHome());

  it('works on the local mirror without reaching the back end', async () => {
    const address = new URL(kestrova.backend.url);
    address.hash = '';
    const { page, problems } = await openPage(kestrova.browser, address.href, { tourSeen: true });
    const sockets: string[] = [];
    page.on('websocket', (socket) => sockets.push(socket.url()));
    await page.getByText('Prévia no navegador').waitFor();

    await createWorkspace(page, { name: 'Rascunho' });
    await page.reload();
    await page.locator('.app').waitFor();
    await expect.poll(() => tabNames(page)).toEqual(['Kestrova', 'Rascunho']);
    await expect.poll(() => activeTabName(page)).toBe('Rascunho');

    await deleteWorkspace(page, 'Rascunho');
    await expect.poll(() => tabNames(page)).toEqual(['Kestrova']);
    await expect.poll(() => toastText(page)).toBe('Workspace excluído. Os arquivos do projeto foram preservados.');
    expect(sockets).toEqual([]);
    expect(kestrova.home.storedSnapshot()).toBeNull();
    expect(problems).toEqual([]);
  });
});
