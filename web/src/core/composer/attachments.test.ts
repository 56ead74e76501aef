import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { attachmentRefusal, attachmentsRead, MAX_FILE_BYTES, taskText } = await import('./attachments');
const { fileBase64 } = await import('../testing/file_base64');

const sized = (type: string, size = 1) => ({ type, size });
// Small pictures travel as they are: nothing is drawn.
const noDrawing = { read: fileBase64, load: () => Promise.reject(new Error('decode')), jpeg: () => Promise.resolve(null) };
const file = (name: string, type: string) => new File([new Uint8Array([1, 2, 3])], name, { type });

describe('attachmentRefusal', () => {
  it.each([
    { name: 'eleven PDFs', chosen: Array.from({ length: 11 }, () => sized('application/pdf')), attached: 0, refusal: 'Você pode anexar até 10 arquivos por mensagem.' },
    { name: 'eleven images', chosen: Array.from({ length: 11 }, () => sized('image/png')), attached: 0, refusal: null },
    { name: 'one file over ten attached', chosen: [sized('text/plain')], attached: 10, refusal: 'Você pode anexar até 10 arquivos por mensagem.' },
    { name: 'a file of exactly 50 MB', chosen: [sized('text/plain', MAX_FILE_BYTES)], attached: 0, refusal: null },
    { name: 'a file over 50 MB', chosen: [sized('text/plain'), sized('application/zip', MAX_FILE_BYTES + 1)], attached: 0, refusal: 'Cada arquivo pode ter até 50 MB.' },
    { name: 'a big image goes to the image reader', chosen: [sized('image/jpeg', MAX_FILE_BYTES + 1)], attached: 0, refusal: null },
  ])('$name', ({ chosen, attached, refusal }) => {
    expect(attachmentRefusal(chosen, attached)).toBe(refusal);
  });
});

describe('attachmentsRead', () => {
  beforeEach(() => bridge.fake.reset());

  it('reads the images and saves the other files in order', async () => {
    bridge.fake.answer = (call) => Promise.resolve({ name: call.headers?.['x-name'], path: `/anexos/${call.headers?.['x-name']}`, size: 3 });
    const read = await attachmentsRead('i1', [file('a.pdf', 'application/pdf'), file('b.png', 'image/png'), file('c.txt', 'text/plain')], 0, noDrawing);
    expect(read).toEqual({
      images: [{ name: 'b.png', mediaType: 'image/png', data: 'AQID' }],
      files: [
        { name: 'a.pdf', path: '/anexos/a.pdf' },
        { name: 'c.txt', path: '/anexos/c.txt' },
      ],
    });
    expect(bridge.fake.calls.map((call) => call.headers?.['x-session'])).toEqual(['i1', 'i1']);
  });

  it.each([
    { name: 'a refused set saves nothing', chosen: () => Array.from({ length: 11 }, () => file('a.pdf', 'application/pdf')), error: 'Você pode anexar até 10 arquivos por mensagem.', saves: 0 },
    { name: 'a failed save fails the whole set', chosen: () => [file('a.pdf', 'application/pdf'), file('b.pdf', 'application/pdf')], error: 'Sessão inválida.', saves: 1 },
  ])('$name', async ({ chosen, error, saves }) => {
    bridge.fake.answer = () => Promise.reject(error);
    await expect(attachmentsRead('i1', chosen(), 0, noDrawing)).rejects.toSatisfy((thrown) => String(thrown).includes(error));
    expect(bridge.fake.calls).toHaveLength(saves);
  });
});

describe('taskText', () => {
  const image = { name: 'a.png', mediaType: 'image/png', data: 'AA' };
  it.each([
    { text: '  leia  ', images: [], files: [], expected: 'leia' },
    { text: ' ', images: [image], files: [{ path: '/p', name: 'p' }], expected: 'Analise os arquivos anexados.' },
    { text: '', images: [image], files: [], expected: 'Analise as imagens anexadas.' },
  ])('$expected', ({ text, images, files, expected }) => {
    expect(taskText(text, { images, files })).toBe(expected);
  });
});
