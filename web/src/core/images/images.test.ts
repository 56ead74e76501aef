import { describe, expect, it } from 'vitest';
import type { ImageAttachment } from '../commands/agents';
import { fileBase64 } from '../testing/file_base64';
import { image_scale } from './image_scale';
import { image_is_accepted, images_read, MAX_IMAGE_BYTES } from './images_read';
import type { ImageSurface, LoadedPicture } from './image_surface';

// A surface for a picture of the given size whose JPEG weighs `bytesPerPixel`
// per pixel drawn; it records the sizes it drew.
function surface(picture: LoadedPicture | 'unreadable' | 'no-canvas', bytesPerPixel = 0.1) {
  const drawn: number[][] = [];
  const fake: ImageSurface & { drawn: number[][] } = {
    drawn,
    read: fileBase64,
    load: () => (picture === 'unreadable' ? Promise.reject(new Error('decode')) : Promise.resolve(picture === 'no-canvas' ? { width: 2000, height: 1000 } : picture)),
    jpeg: (_, width, height, quality) => {
      drawn.push([width, height, quality]);
      if (picture === 'no-canvas') return Promise.resolve(null);
      return Promise.resolve('A'.repeat(Math.ceil((width * height * bytesPerPixel * 4) / 3)));
    },
  };
  return fake;
}

const image = (length: number): ImageAttachment => ({ name: 'foto.png', mediaType: 'image/png', data: 'A'.repeat(length) });
const file = (name: string, type: string, bytes = 10) => new File([new Uint8Array(bytes)], name, { type });

describe('image_scale', () => {
  it.each([
    { name: 'a small picture stays as it is', picture: { width: 700, height: 500 }, length: 1000, drawn: [], same: true },
    { name: 'a small picture with heavy data is re-encoded at its size', picture: { width: 700, height: 500 }, length: 200_000, drawn: [[700, 500, 0.78]], same: false },
    { name: 'the longer side comes down to the limit', picture: { width: 1440, height: 900 }, length: 1000, drawn: [[720, 450, 0.78]], same: false },
    { name: 'a thin picture keeps at least one pixel', picture: { width: 10_000, height: 3 }, length: 1000, drawn: [[720, 1, 0.78]], same: false },
    { name: 'without a drawing surface the image is kept', picture: 'no-canvas' as const, length: 1000, drawn: [[720, 360, 0.78]], same: true },
  ])('$name', async ({ picture, length, drawn, same }) => {
    const fake = surface(picture);
    const original = image(length);
    const scaled = await image_scale(original, fake);
    expect(fake.drawn).toEqual(drawn);
    expect(scaled === original).toBe(same);
    if (!same) expect([scaled.name, scaled.mediaType]).toEqual(['foto.png', 'image/jpeg']);
  });

  it('fails on a picture it cannot read', async () => {
    await expect(image_scale(image(10), surface('unreadable'), 320, 0.78)).rejects.toThrow('Não foi possível ler a imagem.');
  });
});

describe('image_is_accepted', () => {
  it.each([
    ['image/png', true],
    ['image/jpeg', true],
    ['image/gif', true],
    ['image/webp', true],
    ['application/pdf', false],
    ['image/bmp', false],
    ['', false],
  ])('%s', (type, accepted) => {
    expect(image_is_accepted({ type })).toBe(accepted);
  });
});

describe('images_read', () => {
  it('reads each image in order as base64 without the data-URL prefix', async () => {
    const images = await images_read([file('a.png', 'image/png', 3), file('b.gif', 'image/gif', 1)], surface({ width: 1, height: 1 }));
    expect(images).toEqual([
      { name: 'a.png', mediaType: 'image/png', data: 'AAAA' },
      { name: 'b.gif', mediaType: 'image/gif', data: 'AA==' },
    ]);
  });

  it('keeps the first 255 characters of a long name', async () => {
    const [read] = await images_read([file(`${'n'.repeat(296)}.png`, 'image/png')], surface({ width: 1, height: 1 }));
    expect(read.name).toBe('n'.repeat(255));
  });

  it.each([
    { name: 'another type fails the whole list', files: () => [file('a.png', 'image/png'), file('b.pdf', 'application/pdf')], error: 'Use imagens PNG, JPEG, GIF ou WebP.' },
    { name: 'an unreadable file fails the whole list', files: () => [{ name: 'x.png', type: 'image/png', size: 1 } as File], error: 'Não foi possível ler a imagem.' },
  ])('$name', async ({ files, error }) => {
    await expect(images_read(files(), surface({ width: 1, height: 1 }))).rejects.toThrow(error);
  });

  describe('an image over 5 MiB', () => {
    const big = () => [file('foto.png', 'image/png', 6 * 1024 * 1024)];

    it.each([
      { name: 'fits at the first size', bytesPerPixel: 0.3, drawn: [[4096, 3277, 0.85]] },
      { name: 'goes down until it fits', bytesPerPixel: 0.5, drawn: [[4096, 3277, 0.85], [3072, 2458, 0.85]] },
    ])('$name', async ({ bytesPerPixel, drawn }) => {
      const fake = surface({ width: 5000, height: 4000 }, bytesPerPixel);
      const [read] = await images_read(big(), fake);
      expect(fake.drawn).toEqual(drawn);
      expect(read.mediaType).toBe('image/jpeg');
      expect((read.data.length * 3) / 4).toBeLessThanOrEqual(MAX_IMAGE_BYTES);
    });

    it('fails with its name when no size fits', async () => {
      const fake = surface({ width: 5000, height: 4000 }, 20);
      await expect(images_read(big(), fake)).rejects.toThrow('Não deu para reduzir foto.png para menos de 5 MB.');
      expect(fake.drawn.map(([width]) => width)).toEqual([4096, 3072, 2048, 1536, 1024]);
    });
  });
});
